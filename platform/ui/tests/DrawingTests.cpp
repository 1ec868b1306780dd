// Drawing read back from written PNGs: radial gradients, the sliding bar of an indeterminate linear progress
// view, dashed borders inside a shape, pictures scaled with sharp pixels, and JPEG pictures.
#include <gtest/gtest.h>

#include <cairo.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "quarro/testing/TestPictures.hpp"

#include "PngPixels.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::platform::ui {
namespace {

int red(std::uint32_t p) {
  return int(p >> 16) & 0xFF;
}
int green(std::uint32_t p) {
  return int(p >> 8) & 0xFF;
}
int blue(std::uint32_t p) {
  return int(p) & 0xFF;
}

TEST(Drawing, RadialGradientFadesOutFromItsCentre) {
  // Red at 100 % from the top-trailing corner to clear at 150 points, over white.
  HeadlessHost h(
      [] {
        return ZStack(Rectangle().fill(Color::white()),
                      RadialGradient{{{Color::rgb(0xFF0000), 0}, {Color::clear(), 1}}, {1, 0}, 0, 150});
      },
      {200, 200});
  PngPixels p(h);
  EXPECT_EQ(red(p.at(199, 0)), 255);
  EXPECT_LT(green(p.at(199, 0)), 4);
  EXPECT_EQ(p.at(0, 199), 0xFFFFFFu);  // past the end radius
  // Half way: half red over white. The fade keeps the red channel full: it never passes through grey.
  auto half = p.at(199 - 75, 0);
  EXPECT_EQ(red(half), 255);
  EXPECT_NEAR(green(half), 128, 6);
  EXPECT_EQ(green(half), blue(half));
  for (int d = 0; d < 150; d += 10) EXPECT_EQ(red(p.at(199 - d, 0)), 255) << d;
  // Lighter the further out.
  EXPECT_LT(green(p.at(150, 40)), green(p.at(100, 80)));
}

TEST(Drawing, SoftGradientIsDitheredYetFollowsItsColours) {
  // Black at 12 % fading out over 600 points: about thirty grey levels, each of which would otherwise be a
  // band twenty pixels wide.
  HeadlessHost h(
      [] {
        return ZStack(
            Rectangle().fill(Color::white()),
            RadialGradient{{{Color::black().opacity(0.12), 0}, {Color::clear(), 1}}, {0, 0.5}, 0, 600});
      },
      {640, 40});
  PngPixels p(h);
  int reversals = 0;
  for (int x = 1; x < 600; ++x) reversals += p.grey(x, 20) < p.grey(x - 1, 20);
  EXPECT_GT(reversals, 50);
  // Averaged over a few pixels it is the gradient itself, lighter the further out.
  double previous = 0;
  for (int x = 0; x + 16 <= 600; x += 16) {
    double sum = 0, expected = 0;
    for (int k = 0; k < 16; ++k)
      for (int y = 16; y < 24; ++y) {
        sum += p.grey(x + k, y);
        double d = std::hypot(x + k + 0.5, y + 0.5 - 20);
        expected += 255 - 255 * 0.12 * std::max(0.0, 1 - d / 600);
      }
    EXPECT_NEAR(sum / 128, expected / 128, 0.75) << x;
    EXPECT_GE(sum / 128, previous - 0.75) << x;
    previous = sum / 128;
  }
  for (int x = 600; x < 640; ++x) EXPECT_EQ(p.grey(x, 20), 255) << x;
}

TEST(Drawing, RadialGradientFollowsTheAppearance) {
  for (auto [appearance, centre] :
       {std::pair{Appearance::light, 0x0000FFu}, std::pair{Appearance::dark, 0x00FF00u}}) {
    HeadlessHost h(
        [] {
          return RadialGradient::colors(
              {Color::dynamic(0x00FF00, 0x0000FF), Color::dynamic(0x00FF00, 0x0000FF)}, {}, 0, 10);
        },
        {40, 40}, appearance);
    EXPECT_EQ(PngPixels(h).at(20, 20), centre);
  }
}

// What decides a glow's pixels.
struct GlowInput {
  Size size{240, 160};
  Appearance appearance = Appearance::light;
  double scale = 2;
  std::uint32_t colour = 0xFF0000;
  double radius = 300;  // past the far corners, so a smaller window or scale needs fewer of the same pixels
};

class GlowModel : public ObservableObject {
 public:
  Published<std::uint32_t> colour{*this, 0};
  Published<double> radius{*this, 0};
};

// The window's PNG file as written at `scale`.
std::string pngAt(HeadlessHost& h, double scale) {
  auto path = std::filesystem::temp_directory_path() / ("quarro-glow-" + std::to_string(::getpid()) + ".png");
  EXPECT_TRUE(h->writePng(path.string(), scale));
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  return bytes;
}

TEST(Drawing, RadialGradientRedrawnAfterAChangeIsTheChangedOne) {
  // A window keeps the pixels of the gradients it drew: after each change its picture must be that of a
  // window that never drew the old one.
  struct Case {
    const char* name;
    void (*change)(GlowInput&);
  };
  const Case cases[] = {
      {"narrower window",
       [](GlowInput& i) {
         i.size = {200, 160};
       }},
      {"dark appearance", [](GlowInput& i) { i.appearance = Appearance::dark; }},
      {"other colour", [](GlowInput& i) { i.colour = 0x0000FF; }},
      {"smaller radius", [](GlowInput& i) { i.radius = 250; }},
      {"lower scale", [](GlowInput& i) { i.scale = 1; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlowInput before, after;
    c.change(after);
    auto host = [](GlowModel& model, const GlowInput& input) {
      model.colour = input.colour;
      model.radius = input.radius;
      return std::make_unique<HeadlessHost>(
          [&model] {
            auto colour = Color::dynamic(0x00FF00, *model.colour);
            return ZStack(Rectangle().fill(Color::white()),
                          RadialGradient::colors({colour, colour.opacity(0)}, {1, 0}, 0, *model.radius));
          },
          input.size, input.appearance);
    };
    GlowModel model, freshModel;
    auto changed = host(model, before);
    auto first = pngAt(*changed, before.scale);
    model.colour = after.colour;
    model.radius = after.radius;
    (*changed)->setSize(after.size);
    (*changed)->setAppearance(after.appearance);
    changed->settle();
    auto redrawn = pngAt(*changed, after.scale);
    auto fresh = host(freshModel, after);
    EXPECT_NE(redrawn, first);
    EXPECT_EQ(redrawn, pngAt(*fresh, after.scale));
  }
}

// The window painted at an animation time, written to PNG and read back.
PngPixels paintedAt(HeadlessHost& h, double seconds) {
  auto size = h->size();
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
  auto* cr = cairo_create(surface);
  h->update();
  h->paint(cr, seconds);
  cairo_destroy(cr);
  auto path = std::filesystem::temp_directory_path() / ("quarro-bar-" + std::to_string(::getpid()) + ".png");
  EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  PngPixels pixels(path);
  std::filesystem::remove(path);
  return pixels;
}

// Where the bar's tint covers its middle row: first and last x, or (-1, -1).
std::pair<int, int> segment(const PngPixels& p, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < p.width(); ++x)
    if (p.at(x, y) == 0xFF0000u) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

TEST(Drawing, IndeterminateLinearProgressSlidesASegmentAlongItsTrack) {
  HeadlessHost h(
      [] {
        return ProgressView(ProgressStyle::linear)
            .tint(Color::rgb(0xFF0000))
            .padding(10)
            .background(Color::white());
      },
      {320, 26});
  auto bar = h->find(Query::role("progress"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->frame.width, 300);  // as wide as offered
  EXPECT_EQ(bar->frame.height, 6);
  int y = int(bar->frame.midY());
  auto still = segment(PngPixels(h), y);
  // A still picture shows a third of the track in the tint, the rest in the track colour.
  ASSERT_GE(still.first, 0);
  EXPECT_NEAR(still.second - still.first, 100, 4);
  auto track = PngPixels(h).at(int(bar->frame.maxX()) - 5, y);
  EXPECT_NE(track, 0xFF0000u);
  EXPECT_NE(track, 0xFFFFFFu);
  // It moves on with time and comes back round.
  auto later = segment(paintedAt(h, 0.3), y);
  EXPECT_GT(later.first, still.first + 20);
  EXPECT_EQ(segment(paintedAt(h, 1.5), y), still);
}

TEST(Drawing, DashedBorderIsDrawnInsideTheShape) {
  HeadlessHost h(
      [] {
        return RoundedRectangle(12)
            .strokeBorder(Color::black(), StrokeStyle{1, {5, 4}})
            .frame(200, 100)
            .padding(10)
            .background(Color::white());
      },
      {220, 120});
  PngPixels p(h);
  // The top edge, on its first row inside the frame: dashes of 5 points with gaps of 4.
  std::vector<int> runs;  // lengths of alternating dark and light runs
  bool dark = p.grey(40, 10) < 128;
  int length = 0;
  for (int x = 40; x < 180; ++x) {
    bool d = p.grey(x, 10) < 128;
    if (d == dark) {
      ++length;
    } else {
      runs.push_back(dark ? length : -length);
      dark = d;
      length = 1;
    }
  }
  ASSERT_GT(runs.size(), 10u);
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    if (runs[i] > 0)
      EXPECT_NEAR(runs[i], 5, 1) << i;
    else
      EXPECT_NEAR(-runs[i], 4, 1) << i;
  }
  // Nothing outside the frame.
  for (int x = 40; x < 180; ++x) EXPECT_EQ(p.at(x, 9), 0xFFFFFFu) << x;
}

TEST(Drawing, PicturesScaledWithoutInterpolationKeepSharpPixels) {
  // A 2x2 checkerboard drawn 100 points wide: every pixel is black or white when kept sharp.
  std::vector<std::uint8_t> rgba{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  auto board = Bitmap::fromRgba(2, 2, rgba.data());
  for (auto interpolation : {ImageInterpolation::none, ImageInterpolation::smooth}) {
    HeadlessHost h([&] { return Image(board).resizable().interpolation(interpolation).frame(100, 100); },
                   {100, 100});
    PngPixels p(h);
    int grey = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if (p.grey(x, y) != 0 && p.grey(x, y) != 255) ++grey;
    if (interpolation == ImageInterpolation::none) {
      EXPECT_EQ(grey, 0);
      EXPECT_EQ(p.at(49, 49), 0x000000u);
      EXPECT_EQ(p.at(50, 49), 0xFFFFFFu);
      EXPECT_EQ(p.at(0, 99), 0xFFFFFFu);
      EXPECT_EQ(p.at(99, 99), 0x000000u);
    } else {
      EXPECT_GT(grey, 100);  // smoothing blends where the squares meet
    }
  }
}

// An EXIF block with one orientation entry, in big- or little-endian order.
std::vector<std::uint8_t> exifWithOrientation(int orientation, bool little) {
  std::vector<std::uint8_t> e{'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    if (little)
      e.insert(e.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    else
      e.insert(e.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  };
  auto u32 = [&](unsigned v) {
    if (little) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  e.insert(e.end(), little ? std::initializer_list<std::uint8_t>{'I', 'I'}
                           : std::initializer_list<std::uint8_t>{'M', 'M'});
  u16(42);
  u32(8);                      // the first directory follows the header
  u16(1);                      // one entry
  u16(0x0112);                 // orientation
  u16(3);                      // a short
  u32(1);                      // one of them
  u16(unsigned(orientation));  // the value, left-aligned in its four bytes
  u16(0);
  u32(0);  // no next directory
  return e;
}

// A JPEG of `width` x `height` whose left half is red and right half blue, with an EXIF block if given.
std::vector<std::uint8_t> jpegOfHalves(int width, int height, const std::vector<std::uint8_t>& exif = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (!exif.empty()) jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
  std::vector<std::uint8_t> row(std::size_t(width) * 3);
  for (int x = 0; x < width; ++x) {
    bool left = x < width / 2;
    row[std::size_t(x) * 3] = left ? 255 : 0;
    row[std::size_t(x) * 3 + 2] = left ? 0 : 255;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(Drawing, JpegPicturesDecodeAndDraw) {
  auto bytes = jpegOfHalves(32, 16);
  for (auto decoded : {Bitmap::fromJpeg(bytes), Bitmap::decode(bytes)}) {
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ((*decoded)->width, 32);
    EXPECT_EQ((*decoded)->height, 16);
  }
  auto bitmap = *Bitmap::fromJpeg(bytes);
  HeadlessHost h([&] { return Image(bitmap).resizable().frame(64, 32); }, {64, 32});
  PngPixels p(h);
  auto left = p.at(8, 16), right = p.at(56, 16);
  EXPECT_GT(red(left), 240);
  EXPECT_LT(blue(left), 16);
  EXPECT_GT(blue(right), 240);
  EXPECT_LT(red(right), 16);
}

// A JPEG in one colour space, every sample `value`.
std::vector<std::uint8_t> jpegIn(J_COLOR_SPACE space, int components, std::uint8_t value) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(16 * std::size_t(components), value);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(Drawing, JpegPicturesInGreyDecodeAndCmykIsRefused) {
  auto grey = Bitmap::fromJpeg(jpegIn(JCS_GRAYSCALE, 1, 100));
  ASSERT_TRUE(grey) << grey.error();
  auto p = (*grey)->pixels[40];
  EXPECT_NEAR(red(p), 100, 2);
  EXPECT_EQ(red(p), green(p));
  EXPECT_EQ(green(p), blue(p));
  auto cmyk = Bitmap::fromJpeg(jpegIn(JCS_CMYK, 4, 100));
  ASSERT_FALSE(cmyk);
  EXPECT_TRUE(cmyk.error().starts_with("not a readable JPEG image: ")) << cmyk.error();
}

TEST(Drawing, JpegPicturesStandAsTheirExifOrientationSays) {
  // 32 x 16, red left and blue right, as stored.
  struct Case {
    int orientation;
    bool little;
    int width, height;
    std::uint32_t topLeft, bottomRight;  // which colour ends up where: 1 red, 2 blue
  };
  auto colourAt = [](const Bitmap& b, int x, int y) {
    auto p = b.pixels[std::size_t(y) * std::size_t(b.width) + std::size_t(x)];
    return red(p) > 200 ? 1u : blue(p) > 200 ? 2u : 0u;
  };
  for (auto& c : std::vector<Case>{{1, false, 32, 16, 1, 2},
                                   {2, true, 32, 16, 2, 1},
                                   {3, false, 32, 16, 2, 1},
                                   {4, true, 32, 16, 1, 2},
                                   {5, false, 16, 32, 1, 2},
                                   {6, false, 16, 32, 1, 2},
                                   {6, true, 16, 32, 1, 2},
                                   {7, true, 16, 32, 2, 1},
                                   {8, false, 16, 32, 2, 1},
                                   {9, false, 32, 16, 1, 2},
                                   {0, true, 32, 16, 1, 2}}) {
    auto decoded = Bitmap::fromJpeg(jpegOfHalves(32, 16, exifWithOrientation(c.orientation, c.little)));
    ASSERT_TRUE(decoded) << c.orientation;
    auto& b = **decoded;
    EXPECT_EQ(b.width, c.width) << c.orientation;
    EXPECT_EQ(b.height, c.height) << c.orientation;
    EXPECT_EQ(colourAt(b, 2, 2), c.topLeft) << c.orientation;
    EXPECT_EQ(colourAt(b, b.width - 3, b.height - 3), c.bottomRight) << c.orientation;
  }
  // A block cut short is ignored: the picture shows as stored.
  auto cut = exifWithOrientation(6, false);
  cut.resize(20);
  auto decoded = Bitmap::fromJpeg(jpegOfHalves(32, 16, cut));
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)->width, 32);
}

TEST(Drawing, BadPictureBytesGiveAnError) {
  auto jpeg = jpegOfHalves(32, 16);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  for (auto& c : std::vector<Case>{
           {"cut off",
            {jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)},
            "not a readable JPEG image"},
           {"header only", {jpeg.begin(), jpeg.begin() + 20}, "not a readable JPEG image"},
           {"no marker", {0xFF, 0xD8, 0x00, 0x01}, "not a JPEG image"},
           {"empty", {}, "not a JPEG image"},
       }) {
    auto decoded = Bitmap::fromJpeg(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_TRUE(decoded.error().starts_with(c.error)) << c.name << ": " << decoded.error();
  }
  EXPECT_EQ(Bitmap::decode({'G', 'I', 'F', '8'}).error(), "neither a PNG nor a JPEG image");
  // Headers that claim a huge picture are refused before anything is allocated for it.
  auto huge = jpegOfHalves(8, 8);
  for (std::size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {  // start of frame: height and width follow the precision
      huge[i + 5] = huge[i + 7] = 0xFF;            // 65280 x 65280
      huge[i + 6] = huge[i + 8] = 0x00;
      break;
    }
  EXPECT_EQ(Bitmap::fromJpeg(huge).error(), "not a readable JPEG image: JPEG image too large");
  EXPECT_EQ(Bitmap::decode(quarro::testing::pngClaiming(0x8000, 0x8000)).error(), "PNG image too large");
  EXPECT_FALSE(Bitmap::decode({0x89, 'P', 'N', 'G', 0, 0}));
}

}  // namespace
}  // namespace quarro::platform::ui
