// Bitmaps: premultiplied pixels from straight RGBA, and a clear refusal of bytes that are no PNG.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Bitmap.hpp"

namespace quarro::platform::ui {
namespace {

TEST(Bitmap, PremultipliesAndRejectsBadPng) {
  std::uint8_t rgba[] = {255, 0, 0, 128, 0, 0, 255, 255};
  auto b = Bitmap::fromRgba(2, 1, rgba);
  EXPECT_EQ(b->pixels[0], 0x80800000u);
  EXPECT_EQ(b->pixels[1], 0xFF0000FFu);
  EXPECT_FALSE(Bitmap::fromPng({1, 2, 3}));
}

}  // namespace
}  // namespace quarro::platform::ui
