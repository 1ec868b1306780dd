// Drawing a logo with Cairo into a premultiplied bitmap. Cairo's origin is already the top-left corner with y
// growing downwards, as in SVG, so nothing is flipped.
#include <algorithm>
#include <cstring>

#include <cairo.h>

#include "design/VectorMark.hpp"

namespace quarro::app {

namespace {

// Larger bitmaps are refused rather than allocated: logos are shown at 128 points.
constexpr int maxPixels = 4096;

// Replays the path into Cairo, which applies the transformation in force as each point is added;
// the scale must therefore be set beforehand.
void addPath(cairo_t* cr, const VectorPath& path) {
  for (auto& e : path.elements()) {
    switch (e.op) {
      case VectorPath::Op::move:
        cairo_move_to(cr, e.points[0].x, e.points[0].y);
        break;
      case VectorPath::Op::line:
        cairo_line_to(cr, e.points[0].x, e.points[0].y);
        break;
      case VectorPath::Op::cubic:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                       e.points[2].y);
        break;
      case VectorPath::Op::close:
        cairo_close_path(cr);
        break;
    }
  }
}

}  // namespace

std::optional<VectorMark::Image> VectorMark::render(std::string_view bytes, int pixels) {
  if (pixels <= 0 || pixels > maxPixels) return std::nullopt;
  auto document = parse(bytes);
  if (!document || document->shapes.empty()) return std::nullopt;

  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  // Cairo reports failure through an error surface, not a null pointer, so it is destroyed on this
  // path too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  auto* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  auto& box = document->viewBox;
  // The smaller ratio makes the whole box fit: 200 by 100 into 128 pixels gives 0.64, a drawing of
  // 128 by 64 and a top margin of 32.
  double side = pixels, s = std::min(side / box.width, side / box.height);
  // Cairo applies the latest call first: a point is moved by the box's origin, then scaled, then
  // centred.
  cairo_translate(cr, (side - box.width * s) / 2, (side - box.height * s) / 2);
  cairo_scale(cr, s, s);
  cairo_translate(cr, -box.x, -box.y);
  for (auto& shape : document->shapes) {
    cairo_new_path(cr);
    addPath(cr, shape.path);
    cairo_set_source_rgba(cr, shape.color.r, shape.color.g, shape.color.b, shape.color.a);
    cairo_set_fill_rule(cr, shape.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  // A Cairo context keeps its first error, so one check covers all the drawing calls.
  bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Pending drawing must reach the surface before its memory is read directly.
  cairo_surface_flush(surface);

  std::optional<Image> image;
  if (drawn) {
    // Cairo keeps native-endian ARGB words; the image is handed out as R, G, B, A bytes.
    image.emplace(Image{pixels, pixels, std::vector<std::uint8_t>(std::size_t(pixels) * pixels * 4)});
    const auto* data = cairo_image_surface_get_data(surface);
    // Rows may be padded, so they are stepped by the stride and not by four times the width.
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixels; ++y) {
      for (int x = 0; x < pixels; ++x) {
        std::uint32_t word;
        std::memcpy(&word, data + y * stride + x * 4, 4);
        auto* out = &image->rgba[(std::size_t(y) * pixels + x) * 4];
        // Shifting the word works in either byte order: 0x80402010 gives the bytes 40, 20, 10, 80
        // in hexadecimal.
        out[0] = std::uint8_t(word >> 16);
        out[1] = std::uint8_t(word >> 8);
        out[2] = std::uint8_t(word);
        out[3] = std::uint8_t(word >> 24);
      }
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

// Packs each pixel with alpha in the top byte, then red, green and blue, still premultiplied. The
// bytes must hold four per pixel for the given size.
std::shared_ptr<const platform::ui::Bitmap> VectorMark::Image::bitmap() const {
  auto out = std::make_shared<platform::ui::Bitmap>();
  out->width = width;
  out->height = height;
  out->pixels.resize(std::size_t(width) * height);
  for (std::size_t i = 0; i < out->pixels.size(); ++i) {
    auto* p = &rgba[i * 4];
    out->pixels[i] = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
  }
  return out;
}

}  // namespace quarro::app
