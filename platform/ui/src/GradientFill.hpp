// Fills whose colour is worked out per device pixel and dithered, so a soft glow or shadow shows no rings.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>

#include "quarro/platform/ui/Appearance.hpp"
#include "quarro/platform/ui/Color.hpp"
#include "quarro/platform/ui/Geometry.hpp"
#include "quarro/platform/ui/Shape.hpp"

namespace quarro::platform::ui {

// Fills the current path (`fill`) or paints through the current clip with colours worked out per device
// pixel: `colour(x, y)` takes the pixel's centre in user space. Answers false, drawing nothing, when the
// target is turned or skewed or the area is too large, for the caller's own fallback. Pixels whose centre
// lies strictly inside `clear` are left clear without asking `colour`.
bool fillPerPixel(cairo_t* cr, Rect area, bool fill, const std::function<Rgba(double, double)>& colour,
                  std::optional<Rect> clear = std::nullopt);

// Fills the current path with `gradient` laid over `frame` (Cairo's own gradient where a per-pixel fill
// cannot be drawn).
void fillGradient(cairo_t* cr, const RadialGradient& gradient, Rect frame, Appearance appearance);

}  // namespace quarro::platform::ui
