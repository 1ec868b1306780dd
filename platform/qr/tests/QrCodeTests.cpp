// QR codes rendered to PNG and read back by a real decoder (zbarimg), plus the bitmap's geometry.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarro/platform/process/Run.hpp"
#include "quarro/platform/qr/QrBitmap.hpp"
#include "quarro/platform/qr/QrMatrix.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::qr {
namespace {

// Writes the bitmap as a PNG through Cairo (which stores pixels as native-endian premultiplied ARGB).
bool writePng(const RgbaBitmap& bitmap, const std::string& path) {
  // ARGB32 packs each pixel into one 32-bit word, so the bitmap's separate R, G, B and A bytes
  // have to be repacked below instead of copied in one block.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo picks the row length in bytes itself, and it may be longer than width * 4, so rows are
  // found through the stride.
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bitmap.height; ++y) {
    // The offset is added while the pointer still counts bytes; after the cast it counts whole
    // pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < bitmap.width; ++x) {
      auto [r, g, b, a] = bitmap.pixel(x, y);
      // Alpha lands in the top byte: opaque black becomes 0xFF000000 and white 0xFFFFFFFF.
      row[x] = std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 |
               b;  // opaque: no premultiply
    }
  }
  // The pixels were written behind Cairo's back, so it has to be told before it reads the surface
  // again.
  cairo_surface_mark_dirty(surface);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// What zbarimg reads from the PNG (its --raw output without the final line feed), or the failure.
std::string decode(const std::string& path) {
  // With --raw the text comes without the symbology prefix, so it can be compared directly with
  // what was encoded.
  process::LaunchOptions options{.program = "zbarimg", .arguments = {"--raw", "-q", path}};
  auto ran = process::run(options);
  // Failures come back as text in angle brackets, so the caller's comparison fails and prints the
  // reason.
  if (!ran) return "<zbarimg did not run: " + ran.error().message + ">";
  if (!ran->status.success()) return "<zbarimg found nothing: " + ran->standardError + ">";
  std::string text = ran->standardOutput;
  // Takes off one line feed only, so a line feed belonging to the encoded text would survive.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

// Takes each text through the whole path: encode, render, PNG, outside decoder. The ASSERTs stop
// the test where a later step would have nothing to work on, while a wrong decoding lets the
// remaining texts run.
TEST(QrCode, RenderedCodesDecodeToTheExactText) {
  quarro::testing::TempDir folder("quarro-qr");
  const std::vector<std::string> texts = {
      "otpauth://totp/Quarro:ann@example.com?secret=JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI&issuer=Quarro",
      "MixedCase text, with punctuation: 100% sure?",
      "https://example.com/" + std::string(600, 'a'),  // a large symbol
      "Grüße aus Zürich — 東京",                       // UTF-8 kept byte for byte
  };
  int index = 0;
  for (const auto& text : texts) {
    auto matrix = encodeQr(text, ErrorCorrection::medium);
    ASSERT_TRUE(matrix) << text;
    // The default quiet zone of 4 applies, so a 21-module symbol would give (21 + 8) * 8 = 232
    // pixels per side.
    auto bitmap = renderQr(*matrix, 8);
    ASSERT_TRUE(bitmap) << text;
    std::string path = (folder.path() / ("code" + std::to_string(index++) + ".png")).string();
    ASSERT_TRUE(writePng(*bitmap, path));
    EXPECT_EQ(decode(path), text);
  }
}

TEST(QrCode, BitmapScalesEachModuleToASquareInsideAQuietZone) {
  auto matrix = encodeQr("scale check", ErrorCorrection::low);
  ASSERT_TRUE(matrix);
  ASSERT_EQ(matrix->size(), 21);  // version 1
  const int scale = 3, quiet = 4;
  auto bitmap = renderQr(*matrix, scale, quiet);
  ASSERT_TRUE(bitmap);
  // (21 + 8) * 3 = 87 pixels.
  ASSERT_EQ(bitmap->width, (21 + 2 * quiet) * scale);
  ASSERT_EQ(bitmap->height, bitmap->width);
  ASSERT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(bitmap->width * bitmap->height * 4));

  const std::array<std::uint8_t, 4> black{0, 0, 0, 255}, white{255, 255, 255, 255};
  for (int y = 0; y < bitmap->height; ++y) {
    for (int x = 0; x < bitmap->width; ++x) {
      // Dividing before subtracting matters, since integer division rounds towards zero. Pixel 11
      // gives 3 - 4 = -1, still quiet zone, whereas (11 - 12) / 3 would give 0 and count as the
      // first module. Pixels 12 to 74 map to modules 0 to 20.
      int mx = x / scale - quiet, my = y / scale - quiet;
      bool inside = mx >= 0 && my >= 0 && mx < 21 && my < 21;
      // isDark does no range check, so `inside` must be tested first.
      bool dark = inside && matrix->isDark(mx, my);
      ASSERT_EQ(bitmap->pixel(x, y), dark ? black : white) << x << "," << y;
    }
  }
  // The finder pattern's corner module is dark, the one just outside it is light.
  EXPECT_TRUE(matrix->isDark(0, 0));
  // The finder pattern covers modules 0 to 6 on both axes, so (7, 7) is the corner of the light
  // separator around it.
  EXPECT_FALSE(matrix->isDark(7, 7));
}

// At the low level 100 bytes fit version 5 (37 modules); at the high level they take version 10
// (57 modules).
TEST(QrCode, HigherErrorCorrectionNeedsALargerSymbol) {
  std::string text(100, 'x');
  auto low = encodeQr(text, ErrorCorrection::low);
  auto high = encodeQr(text, ErrorCorrection::high);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
}

TEST(QrCode, ReportsWhatCannotBeMade) {
  EXPECT_EQ(encodeQr("").error().code, QrErrorCode::emptyText);
  // Even a version 40 symbol holds only 2331 bytes at the medium level.
  EXPECT_EQ(encodeQr(std::string(3000, 'z'), ErrorCorrection::medium).error().code, QrErrorCode::tooLong);
  auto matrix = encodeQr("x");
  ASSERT_TRUE(matrix);
  EXPECT_EQ(renderQr(*matrix, 0).error().code, QrErrorCode::invalidScale);
  EXPECT_EQ(renderQr(*matrix, 2, -1).error().code, QrErrorCode::invalidScale);
  // (21 + 8) * 1,000,000 is 29 million pixels per side, far over the limit of 16384.
  EXPECT_EQ(renderQr(*matrix, 1'000'000).error().code, QrErrorCode::invalidScale);
  // The smallest accepted values: one pixel per module and no border, so the width equals the
  // module count.
  auto bare = renderQr(*matrix, 1, 0);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->width, matrix->size());
}

}  // namespace
}  // namespace quarro::platform::qr
