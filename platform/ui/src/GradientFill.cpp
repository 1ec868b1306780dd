// Per-pixel fills worked out in floating point and dithered to eight bits per channel, and the radial
// gradients drawn with them.
#include "GradientFill.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarro::platform::ui {

namespace {

// Stops with their colours for this appearance; a clear stop takes its neighbour's colour at no opacity, so
// a colour fading out does not pass through grey.
struct ResolvedStop {
  double at;
  Rgba colour;
};
std::vector<ResolvedStop> resolveStops(const std::vector<GradientStop>& stops, Appearance appearance) {
  std::vector<Rgba> colours;
  for (auto& s : stops) colours.push_back(s.color.resolve(appearance));
  std::vector<ResolvedStop> out;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    auto c = colours[i];
    if (c.a <= 0) {
      const Rgba* near = nullptr;
      for (std::size_t k = 1; k < stops.size() && !near; ++k) {
        if (i >= k && colours[i - k].a > 0) near = &colours[i - k];
        if (!near && i + k < stops.size() && colours[i + k].a > 0) near = &colours[i + k];
      }
      if (near) c = {near->r, near->g, near->b, 0};
    }
    out.push_back({std::clamp(stops[i].location, 0.0, 1.0), c});
  }
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.at < b.at; });
  return out;
}

Rgba colourAt(const std::vector<ResolvedStop>& stops, double t) {
  if (t <= stops.front().at) return stops.front().colour;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (t > stops[i].at) continue;
    auto& a = stops[i - 1];
    auto& b = stops[i];
    double span = b.at - a.at, k = span > 0 ? (t - a.at) / span : 1;
    auto mix = [k](double x, double y) { return x + (y - x) * k; };
    return {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b),
            mix(a.colour.a, b.colour.a)};
  }
  return stops.back().colour;
}

// A threshold in [0, 1) that looks random but is the same for a device pixel at every paint, so a partial
// repaint matches what is around it.
double ditherAt(int x, int y) {
  auto h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return double(h & 0xFFFF) / 65536.0;
}

void fillGradientWithCairo(cairo_t* cr, const RadialGradient& g, Rect f,
                           const std::vector<ResolvedStop>& stops) {
  double cx = f.x + f.width * g.center.x, cy = f.y + f.height * g.center.y;
  auto* pattern =
      cairo_pattern_create_radial(cx, cy, std::max(0.0, g.startRadius), cx, cy, std::max(0.0, g.endRadius));
  for (auto& s : stops)
    cairo_pattern_add_color_stop_rgba(pattern, s.at, s.colour.r, s.colour.g, s.colour.b, s.colour.a);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

// A soft glow spans few colour steps over many pixels, which eight bits per channel draw as visible rings:
// each pixel is rounded up or down by a threshold of its own instead.
std::uint32_t ditheredChannel(double v, double threshold) {
  return std::uint32_t(std::clamp(std::floor(v * 255 + threshold), 0.0, 255.0));
}

// One threshold for every channel of a pixel keeps its hue; premultiplied, as the surface stores it.
std::uint32_t pixelOf(Rgba c, double k) {
  return ditheredChannel(c.a, k) << 24 | ditheredChannel(c.r * c.a, k) << 16 |
         ditheredChannel(c.g * c.a, k) << 8 | ditheredChannel(c.b * c.a, k);
}
constexpr double highestThreshold = 65535.0 / 65536.0;

struct Disc {
  double cx, cy, radius;
};

// The device pixels `area` covers inside the clip, under the target's scale and offset. Null when they
// cannot be worked out one by one (a turned or skewed target, or too many); an empty box when there are none.
struct DeviceArea {
  cairo_matrix_t m;
  GradientCache::Box box;
};
std::optional<DeviceArea> deviceArea(cairo_t* cr, Rect area) {
  double kx0, ky0, kx1, ky1;
  cairo_clip_extents(cr, &kx0, &ky0, &kx1, &ky1);
  double ux0 = std::max(area.x, kx0), uy0 = std::max(area.y, ky0);
  double ux1 = std::min(area.maxX(), kx1), uy1 = std::min(area.maxY(), ky1);
  DeviceArea out{};
  cairo_get_matrix(cr, &out.m);
  auto& m = out.m;
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return std::nullopt;
  if (ux1 <= ux0 || uy1 <= uy0) return out;
  double dx0 = std::floor(m.xx * ux0 + m.x0), dy0 = std::floor(m.yy * uy0 + m.y0);
  double dx1 = std::ceil(m.xx * ux1 + m.x0), dy1 = std::ceil(m.yy * uy1 + m.y0);
  int w = int(dx1 - dx0), h = int(dy1 - dy0);
  constexpr int largest = 8192;
  if (w <= 0 || h <= 0 || w > largest || h > largest) return std::nullopt;
  out.box = {int(dx0), int(dy0), w, h};
  return out;
}

cairo_surface_t* renderPixels(const DeviceArea& d, const std::function<Rgba(double, double)>& colour,
                              std::optional<Rect> clear, std::optional<Disc> within) {
  auto& m = d.m;
  auto [dx0, dy0, w, h] = d.box;
  auto* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    double uy = (dy0 + y + 0.5 - m.y0) / m.yy;
    const bool throughClear = clear && uy > clear->y && uy < clear->maxY();
    // Half the disc's chord through this row's centres.
    double half = 0;
    if (within) {
      double dy = uy - within->cy, r = within->radius;
      if (std::abs(dy) >= r) continue;
      half = std::sqrt(r * r - dy * dy);
    }
    for (int x = 0; x < w; ++x) {
      const double ux = (dx0 + x + 0.5 - m.x0) / m.xx;
      // The new surface is already clear there.
      if (throughClear && ux > clear->x && ux < clear->maxX()) continue;
      if (within && std::abs(ux - within->cx) > half) continue;
      row[x] = pixelOf(colour(ux, uy), ditherAt(dx0 + x, dy0 + y));
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

void composite(cairo_t* cr, cairo_surface_t* image, GradientCache::Box at, bool fill) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, image, at.x, at.y);
  if (fill)
    cairo_fill(cr);
  else
    cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

bool fillPerPixel(cairo_t* cr, Rect area, bool fill, const std::function<Rgba(double, double)>& colour,
                  std::optional<Rect> clear) {
  auto target = deviceArea(cr, area);
  if (!target) return false;
  if (target->box.width <= 0) {
    if (fill) cairo_new_path(cr);
    return true;
  }
  auto* image = renderPixels(*target, colour, clear, std::nullopt);
  composite(cr, image, target->box, fill);
  cairo_surface_destroy(image);
  return true;
}

bool GradientCache::Box::contains(const Box& b) const {
  return b.x >= x && b.y >= y && b.x + b.width <= x + width && b.y + b.height <= y + height;
}

GradientCache::~GradientCache() {
  for (auto& p : pictures_) cairo_surface_destroy(p.image);
}

const GradientCache::Picture* GradientCache::find(const Key& key, const Box& box) {
  for (auto it = pictures_.begin(); it != pictures_.end(); ++it)
    if (it->key == key && it->box.contains(box)) {
      std::rotate(pictures_.begin(), it, it + 1);
      return &pictures_.front();
    }
  return nullptr;
}

void GradientCache::keep(Key key, Box box, cairo_surface_t* image) {
  auto same = std::find_if(pictures_.begin(), pictures_.end(), [&](auto& p) { return p.key == key; });
  if (same == pictures_.end() && pictures_.size() >= kept) same = pictures_.end() - 1;
  if (same != pictures_.end()) {
    cairo_surface_destroy(same->image);
    pictures_.erase(same);
  }
  pictures_.insert(pictures_.begin(), Picture{std::move(key), box, image});
}

void fillGradient(cairo_t* cr, const RadialGradient& g, Rect f, Appearance appearance, GradientCache* cache) {
  if (g.stops.empty()) return;
  auto stops = resolveStops(g.stops, appearance);
  double x0, y0, x1, y1;
  cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  double cx = f.x + f.width * g.center.x, cy = f.y + f.height * g.center.y;
  double r0 = std::max(0.0, g.startRadius), r1 = std::max(0.0, g.endRadius);
  const Rect area{x0, y0, x1 - x0, y1 - y0};
  auto target = deviceArea(cr, area);
  if (!target) {
    fillGradientWithCairo(cr, g, f, stops);
    return;
  }
  // Past both circles every pixel takes the last colour. Where that comes out clear and clear draws
  // nothing, only the pixels within a point of the circles are worked out.
  std::optional<Disc> within;
  if (cairo_get_operator(cr) == CAIRO_OPERATOR_OVER && pixelOf(colourAt(stops, 1), highestThreshold) == 0) {
    double reach = std::max(r0, r1) + 1;
    within = Disc{cx, cy, reach};
    Rect box{std::max(area.x, cx - reach), std::max(area.y, cy - reach), 0, 0};
    box.width = std::min(area.maxX(), cx + reach) - box.x;
    box.height = std::min(area.maxY(), cy + reach) - box.y;
    if (box.width <= 0 || box.height <= 0)
      target->box = {};
    else if (auto near = deviceArea(cr, box))
      target = near;
  }
  if (target->box.width <= 0) {
    cairo_new_path(cr);
    return;
  }
  GradientCache::Key key{target->m.xx, target->m.yy, target->m.x0, target->m.y0, cx, cy, r0, r1, {}};
  for (auto& s : stops)
    key.stops.insert(key.stops.end(), {s.at, s.colour.r, s.colour.g, s.colour.b, s.colour.a});
  if (cache)
    if (auto* picture = cache->find(key, target->box)) {
      composite(cr, picture->image, picture->box, true);
      return;
    }
  auto* image = renderPixels(
      *target,
      [&](double x, double y) {
        double d = std::hypot(x - cx, y - cy);
        double t = r1 > r0 ? (d - r0) / (r1 - r0) : (d < r0 ? 0.0 : 1.0);
        return colourAt(stops, std::clamp(t, 0.0, 1.0));
      },
      std::nullopt, within);
  composite(cr, image, target->box, true);
  if (cache)
    cache->keep(std::move(key), target->box, image);
  else
    cairo_surface_destroy(image);
}

}  // namespace quarro::platform::ui
