// Fills whose colour is worked out per device pixel and dithered, so a soft glow or shadow shows no rings.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <vector>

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

// The last gradients a window drew per pixel, each with what decides its pixels, drawn again from here
// while that holds: a glow over the whole window costs a tenth of a second to work out.
class GradientCache {
 public:
  GradientCache() = default;
  GradientCache(const GradientCache&) = delete;
  GradientCache& operator=(const GradientCache&) = delete;
  ~GradientCache();

  struct Key {
    double xx, yy, x0, y0;      // user space to device pixels
    double cx, cy, r0, r1;      // the circles, in user space
    std::vector<double> stops;  // location, red, green, blue, opacity of each
    bool operator==(const Key&) const = default;
  };
  // Device pixels from (x, y), `width` by `height`.
  struct Box {
    int x, y, width, height;
    bool contains(const Box& b) const;
  };
  struct Picture {
    Key key;
    Box box;
    cairo_surface_t* image;
  };
  // A picture with `key` that covers `box`, or null (valid until the next `keep`).
  const Picture* find(const Key& key, const Box& box);
  // Takes `image` over, in place of a picture with the same key or of the oldest.
  void keep(Key key, Box box, cairo_surface_t* image);

 private:
  // Most recent first; two, for the two glows a page shows.
  std::vector<Picture> pictures_;
  static constexpr std::size_t kept = 2;
};

// Fills the current path with `gradient` laid over `frame` (Cairo's own gradient where a per-pixel fill
// cannot be drawn), from `cache` while nothing that decides its pixels has changed.
void fillGradient(cairo_t* cr, const RadialGradient& gradient, Rect frame, Appearance appearance,
                  GradientCache* cache = nullptr);

}  // namespace quarro::platform::ui
