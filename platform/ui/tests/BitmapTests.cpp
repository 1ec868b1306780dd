// Bitmaps: premultiplied pixels from straight RGBA, PNG in every colour type read into premultiplied pixels,
// and pictures crafted to cost memory refused from the decoder's own reading of their size, before it is
// spent.
#include <gtest/gtest.h>

#include <png.h>

#include "quarro/testing/TestPictures.hpp"

#include "quarro/platform/ui/Bitmap.hpp"

namespace quarro::platform::ui {
namespace {

using quarro::testing::Bytes;

TEST(Bitmap, PremultipliesAndRejectsBadPng) {
  std::uint8_t rgba[] = {255, 0, 0, 128, 0, 0, 255, 255};
  auto b = Bitmap::fromRgba(2, 1, rgba);
  // Pixels are 32-bit words with alpha in the top byte, then red, green and blue. Red 255 at alpha
  // 128 is stored as 255 * 128 / 255 = 128, or 0x80; the opaque blue beside it keeps its full
  // value.
  EXPECT_EQ(b->pixels[0], 0x80800000u);
  EXPECT_EQ(b->pixels[1], 0xFF0000FFu);
  EXPECT_FALSE(Bitmap::fromPng({1, 2, 3}));
}

// A PNG written by libpng in `format` from `samples` (a colour map first for a mapped format), 2 x 1 unless
// told otherwise.
Bytes pngOf(png_uint_32 format, const std::vector<std::uint8_t>& samples,
            const std::vector<std::uint8_t>& colourMap = {}, png_uint_32 width = 2, png_uint_32 height = 1) {
  // The structure starts zeroed and carries the version, without which libpng refuses it.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // Colour map entries are four bytes each, red, green, blue and alpha, so the eight bytes of the
  // palette case make two entries. Without a map this is 0.
  image.colormap_entries = png_uint_32(colourMap.size() / 4);
  png_alloc_size_t size = 0;
  // Given no buffer, libpng only works out the size needed; the second call does the writing. The
  // row stride of 0 means rows packed without gaps.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0,
                                        colourMap.empty() ? nullptr : colourMap.data()));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0,
                                        colourMap.empty() ? nullptr : colourMap.data()));
  // The second call leaves the number of bytes really written in size, so the buffer is cut to
  // that.
  out.resize(size);
  return out;
}

TEST(Bitmap, PngOfEveryColourTypeGivesPremultipliedPixels) {
  struct Case {
    const char* name;
    Bytes png;
    std::uint32_t first, second;
  };
  // Grey 0xFF at alpha 0x80 becomes 0x80 in every channel, and a pixel with alpha 0 becomes 0
  // whatever its colour. In the palette case the samples are indices: 1 picks the transparent
  // white, stored as 0, and 0 picks the opaque green.
  const Case cases[] = {
      {"grey", pngOf(PNG_FORMAT_GRAY, {0x00, 0x80}), 0xFF000000u, 0xFF808080u},
      {"grey and alpha", pngOf(PNG_FORMAT_GA, {0xFF, 0x80, 0x40, 0x00}), 0x80808080u, 0x00000000u},
      {"rgb", pngOf(PNG_FORMAT_RGB, {0xFF, 0x00, 0x00, 0x00, 0x80, 0xFF}), 0xFFFF0000u, 0xFF0080FFu},
      {"rgba", pngOf(PNG_FORMAT_RGBA, {0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF}), 0x80800000u,
       0xFF0000FFu},
      {"palette with transparency",
       pngOf(PNG_FORMAT_RGBA_COLORMAP, {0x01, 0x00}, {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
       0x00000000u, 0xFF00FF00u},
  };
  for (const auto& c : cases) {
    auto decoded = Bitmap::decode(c.png);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    EXPECT_EQ((*decoded)->width, 2) << c.name;
    EXPECT_EQ((*decoded)->height, 1) << c.name;
    EXPECT_EQ((*decoded)->pixels[0], c.first) << c.name << std::hex << " " << (*decoded)->pixels[0];
    EXPECT_EQ((*decoded)->pixels[1], c.second) << c.name << std::hex << " " << (*decoded)->pixels[1];
  }
}

TEST(Bitmap, TheDecoderReadsTheTrueSizeThroughFillBytes) {
  auto picture = quarro::testing::misleadingJpeg(quarro::testing::flatJpeg(1200, 1000));
  // The same size is tried as a baseline and as a progressive JPEG, since both have to obey the
  // bound.
  for (auto& bytes :
       {picture, quarro::testing::misleadingJpeg(quarro::testing::flatJpeg(1200, 1000, true))}) {
    auto whole = Bitmap::decode(bytes);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ((*whole)->width, 1200);
    EXPECT_EQ((*whole)->height, 1000);
    // The bound is 1,048,576 pixels and the picture has 1,200,000. The same bytes were decoded
    // just above under the default bound, so the refusal comes from the size and not from damaged
    // data.
    auto bounded = Bitmap::decode(bytes, 1024 * 1024);
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error(), "not a readable JPEG image: JPEG image too large");
  }
}

TEST(Bitmap, APngOfExactlyTheBoundDecodesAndOnePixelMoreIsRefused) {
  // Not square, so a bound worked out from one side alone shows.
  constexpr png_uint_32 width = 1200, height = 1000;
  // Grey takes one byte per pixel, so the picture needs exactly width times height samples.
  auto picture =
      pngOf(PNG_FORMAT_GRAY, std::vector<std::uint8_t>(std::size_t(width) * height, 0x80), {}, width, height);
  struct Case {
    const char* name;
    std::size_t maxPixels;
    bool decodes;
  };
  // The bound is inclusive: 1,200,000 pixels pass under a bound of 1,200,000 and fail under
  // 1,199,999.
  const Case cases[] = {
      {"the default bound", Bitmap::defaultMaxPixels, true},
      {"a bound of exactly its pixels", std::size_t(width) * height, true},
      {"a bound one pixel short", std::size_t(width) * height - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = Bitmap::decode(picture, c.maxPixels);
    if (!c.decodes) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), "PNG image too large");
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ((*decoded)->width, int(width));
    EXPECT_EQ((*decoded)->height, int(height));
  }
  // A header claiming one row more than the bound allows is refused from the header alone.
  auto claimed = Bitmap::decode(quarro::testing::pngClaiming(width, height + 1), std::size_t(width) * height);
  // The claim is 1200 x 1001, or 1,201,200 pixels, against a bound of 1,200,000.
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), "PNG image too large");
}

TEST(Bitmap, PicturesClaimingAHugeSizeAreRefusedWithinBoundedMemory) {
  using namespace quarro::testing;
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t maxPixels;
    std::string error;
  };
  // Several of these sizes also test the arithmetic: 60000 x 60000 is 3,600,000,000, past a signed
  // 32-bit number, and 100000 x 100000 is 10,000,000,000, past an unsigned one. A product that
  // wrapped round could slip under the bound.
  const Case cases[] = {
      {"progressive JPEG of 30000 x 30000", withFrameSize(flatJpeg(64, 64, true), 30000, 30000),
       Bitmap::defaultMaxPixels, "not a readable JPEG image: JPEG image too large"},
      {"baseline JPEG of 60000 x 60000", withFrameSize(flatJpeg(64, 64), 60000, 60000),
       Bitmap::defaultMaxPixels, "not a readable JPEG image: JPEG image too large"},
      {"progressive JPEG over a small bound", withFrameSize(flatJpeg(64, 64, true), 8000, 8000), 1024 * 1024,
       "not a readable JPEG image: JPEG image too large"},
      {"fill bytes before an 8000 x 8000 frame", misleadingJpeg(withFrameSize(flatJpeg(64, 64), 8000, 8000)),
       1024 * 1024, "not a readable JPEG image: JPEG image too large"},
      {"PNG of 100000 x 100000", pngClaiming(100000, 100000), Bitmap::defaultMaxPixels,
       "PNG image too large"},
      {"PNG of 8000 x 8000 over a small bound", pngClaiming(8000, 8000), 1024 * 1024, "PNG image too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = Bitmap::decode(c.bytes, c.maxPixels);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
    // The refusal comes before the decoder takes memory for the picture.
    auto peak = peakUseOf([&] { return !Bitmap::decode(c.bytes, c.maxPixels); });
    ASSERT_TRUE(peak);
    EXPECT_TRUE(peak->answer);
    // The limit is 33,554,432 bytes. Even the smallest size claimed here, 8000 x 8000, would need
    // 256,000,000 bytes for its 32-bit pixels, so a decoder that made room before checking would
    // go well past it.
    EXPECT_LT(peak->bytes, 32L << 20);
  }
}

}  // namespace
}  // namespace quarro::platform::ui
