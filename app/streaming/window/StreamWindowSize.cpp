/*
 * Scales both sides by one factor and drops fractions.
 */
#include "streaming/window/StreamWindowSize.hpp"

#include <algorithm>
#include <cmath>

namespace quarro::app {

platform::ui::Size streamWindowSize(int width, int height, std::optional<platform::ui::Rect> visible) {
  const double w = std::max(width, 16), h = std::max(height, 16);
  double scale = 1;
  // 3840 by 2160 in 1920 by 1200 takes 0.5: 1920 by 1080.
  if (visible) scale = std::min({1.0, visible->width / w, visible->height / h});
  return {std::floor(w * scale), std::floor(h * scale)};
}

}  // namespace quarro::app
