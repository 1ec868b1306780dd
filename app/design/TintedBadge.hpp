// A small label in a colour on a faint capsule of the same colour.
#pragma once

#include <string>

#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct TintedBadge {
  std::string text;
  ui::Color color;

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
