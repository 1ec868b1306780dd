// Bitmaps from raw RGBA and from PNG bytes (through Cairo's PNG reader).
#include "quarro/platform/ui/Bitmap.hpp"

#include <cairo.h>

#include <cstring>

namespace quarro::platform::ui {

std::shared_ptr<Bitmap> Bitmap::fromRgba(int width, int height, const std::uint8_t* rgba) {
  auto b = std::make_shared<Bitmap>();
  b->width = std::max(0, width);
  b->height = std::max(0, height);
  b->pixels.resize(std::size_t(b->width) * std::size_t(b->height));
  for (std::size_t i = 0; i < b->pixels.size(); ++i) {
    const auto* p = rgba + i * 4;
    std::uint32_t a = p[3];
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    b->pixels[i] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return b;
}

namespace {
struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};
cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::expected<std::shared_ptr<Bitmap>, std::string> Bitmap::fromPng(const std::vector<std::uint8_t>& bytes) {
  Reader reader{&bytes};
  auto* surface = cairo_image_surface_create_from_png_stream(readChunk, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected(std::string("not a readable PNG image"));
  }
  auto* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                          cairo_image_surface_get_height(surface));
  auto* cr = cairo_create(argb);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(argb);
  auto b = std::make_shared<Bitmap>();
  b->width = cairo_image_surface_get_width(argb);
  b->height = cairo_image_surface_get_height(argb);
  int stride = cairo_image_surface_get_stride(argb);
  auto* data = cairo_image_surface_get_data(argb);
  b->pixels.resize(std::size_t(b->width) * std::size_t(b->height));
  for (int y = 0; y < b->height; ++y)
    std::memcpy(&b->pixels[std::size_t(y) * std::size_t(b->width)], data + std::ptrdiff_t(y) * stride,
                std::size_t(b->width) * 4);
  cairo_surface_destroy(argb);
  cairo_surface_destroy(surface);
  return b;
}

}  // namespace quarro::platform::ui
