// An image in memory: 8-bit red, green, blue and alpha per pixel, rows top to bottom with no padding.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quarro::platform::qr {

struct RgbaBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  std::array<std::uint8_t, 4> pixel(int x, int y) const {
    auto at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }
};

}  // namespace quarro::platform::qr
