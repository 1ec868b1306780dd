// A decoded picture in premultiplied 32-bit pixels, ready to draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quarro::platform::ui {

struct Bitmap {
  int width = 0;
  int height = 0;
  // Native-endian ARGB words, alpha premultiplied, rows of `width` pixels.
  std::vector<std::uint32_t> pixels;

  // The most pixels a decoder hands out unless its caller names a bound of its own.
  static constexpr std::size_t defaultMaxPixels = std::size_t(64) << 20;

  // From straight (not premultiplied) RGBA bytes, four per pixel.
  static std::shared_ptr<Bitmap> fromRgba(int width, int height, const std::uint8_t* rgba);

  // The decoders refuse a picture of more than `maxPixels` from the size their own header read gives,
  // before any pixel memory is taken, and keep their working memory in proportion to that bound.
  static std::expected<std::shared_ptr<Bitmap>, std::string> fromPng(
      const std::vector<std::uint8_t>& bytes, std::size_t maxPixels = defaultMaxPixels);
  // Baseline and progressive JPEG in grey, RGB or YCbCr, turned upright by its EXIF orientation; damaged or
  // cut-off data is an error.
  static std::expected<std::shared_ptr<Bitmap>, std::string> fromJpeg(
      const std::vector<std::uint8_t>& bytes, std::size_t maxPixels = defaultMaxPixels);
  // PNG or JPEG, told apart by their first bytes.
  static std::expected<std::shared_ptr<Bitmap>, std::string> decode(const std::vector<std::uint8_t>& bytes,
                                                                    std::size_t maxPixels = defaultMaxPixels);
};

}  // namespace quarro::platform::ui
