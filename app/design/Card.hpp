// The frame of every block on a screen: padded content on the raised surface, rounded, with an outline drawn
// over the clipped background so its whole width shows.
#pragma once

#include <optional>

#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct Card {
  double padding = 16;
  std::optional<ui::Color> stroke;  // the palette's line colour when absent
  double strokeWidth = 1;
  ui::View content;

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
