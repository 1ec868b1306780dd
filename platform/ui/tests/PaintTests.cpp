// Painting: what lands in the pixels for pictures drawn as they are or as a template.
#include <gtest/gtest.h>

#include <cairo.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

struct Pixel {
  int a, r, g, b;
  bool operator==(const Pixel&) const = default;
};

Pixel paintedAt(HeadlessHost& h, int width, int height, int x, int y) {
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  auto* cr = cairo_create(surface);
  h->paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  auto word =
      *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
  cairo_surface_destroy(surface);
  return {int(word >> 24), int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF)};
}

TEST(PaintPictures, TemplateDrawsShapeInForegroundColour) {
  // A white square with a clear right half.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint8_t a = x < 2 ? 255 : 0;
      rgba.insert(rgba.end(), {255, 255, 255, a});
    }
  auto bitmap = Bitmap::fromRgba(4, 4, rgba.data());
  struct Case {
    bool asTemplate;
    Pixel left;
  };
  HeadlessHost empty([] { return Spacer(); }, {40, 40});
  auto background = paintedAt(empty, 40, 40, 35, 20);
  for (auto c : {Case{false, {255, 255, 255, 255}}, Case{true, {255, 255, 0, 0}}}) {
    HeadlessHost h(
        [&] {
          auto image = Image(bitmap).resizable();
          if (c.asTemplate) image = image.templateRendering();
          return image.foregroundColor(Color::rgb(0xFF0000)).frame(40, 40);
        },
        {40, 40});
    EXPECT_EQ(paintedAt(h, 40, 40, 5, 20), c.left) << c.asTemplate;
    // The clear half shows the window behind either way: only the shape is tinted.
    EXPECT_EQ(paintedAt(h, 40, 40, 35, 20), background) << c.asTemplate;
  }
}

}  // namespace
}  // namespace quarro::platform::ui
