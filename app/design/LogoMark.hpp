// The application's logo tile: the mark in the accent colour on a rounded tile.
#pragma once

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct LogoMark {
  double size = 28;  // side of the tile

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
