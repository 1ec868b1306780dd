// The heading of a block on a page, with an optional line under it.
#pragma once

#include <optional>
#include <string>

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct SectionTitle {
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<ui::Color> color;             // the primary text colour when absent
  ui::Font titleFont = TypeScale::heading();  // drawn semibold

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
