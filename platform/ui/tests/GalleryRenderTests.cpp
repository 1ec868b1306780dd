// The gallery renders headless to PNG in both appearances, and its controls answer like the real thing.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>

#include "Gallery.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

struct Pixel {
  int r, g, b;
};

// Loads the PNG through cairo and reads one pixel as a native-endian 32-bit word, so red sits in
// bits 16 to 23 on any byte order; the top byte is ignored. Nothing checks the bounds, so x and y
// must lie inside the picture.
Pixel pixelAt(const std::string& png, int x, int y) {
  auto* s = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  auto stride = cairo_image_surface_get_stride(s);
  // The stride counts bytes and may exceed width * 4. The word is copied out here because the data
  // belongs to the surface, which is destroyed next.
  auto word = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  cairo_surface_destroy(s);
  return {int((word >> 16) & 0xFF), int((word >> 8) & 0xFF), int(word & 0xFF)};
}

TEST(GalleryRender, WritesPngInLightAndDark) {
  auto dir = std::filesystem::temp_directory_path() / ("quarro-gallery-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    HeadlessHost host(gallery::galleryPage, {1280, 800}, appearance);
    auto path = (dir / (appearance == Appearance::dark ? "dark.png" : "light.png")).string();
    ASSERT_TRUE(host->writePng(path));
    ASSERT_GT(std::filesystem::file_size(path), 10000u);
    // The page background follows the appearance.
    auto p = pixelAt(path, 1270, 400);
    // The three channels add up to between 0 and 765, so below 150 means under 50 per channel on
    // average and above 600 means over 200.
    if (appearance == Appearance::dark)
      EXPECT_LT(p.r + p.g + p.b, 150);
    else
      EXPECT_GT(p.r + p.g + p.b, 600);
    EXPECT_TRUE(host->find(Query::text("Workspaces")));
    EXPECT_TRUE(host->find(Query::text("Running · 2h")));
    EXPECT_EQ(host->find(Query::text("New workspace"))->tooltip, "Creates a workspace");
  }
  std::filesystem::remove_all(dir);
}

TEST(GalleryRender, SegmentsSelectAndAlertOpens) {
  HeadlessHost host(gallery::galleryPage, {1280, 800});
  host->click(Query::text("Yearly"));
  host.settle();
  // Selected segments are drawn in the content colour, the others muted.
  EXPECT_NE(host->find(Query::text("Yearly"))->color, host->find(Query::text("Hourly"))->color);
  host->click(Query::text("Delete workspace…"));
  host.settle();
  EXPECT_TRUE(host->find(Query::text("Delete studio-01?")));
  // Escape must dismiss the alert just as a click opened it; the title's absence after settling is
  // the proof.
  host->pressKey(Key::escape);
  host.settle();
  EXPECT_FALSE(host->find(Query::text("Delete studio-01?")));
}

TEST(GalleryRender, StatBoxSpacersShareSpareWidth) {
  HeadlessHost host(gallery::galleryPage, {1280, 800});
  auto size = host->find(Query::text("SIZE"))->frame;
  auto storage = host->find(Query::text("STORAGE"))->frame;
  auto rate = host->find(Query::text("RATE"))->frame;
  // Measured between the labels' left edges, so each distance includes the first label's own width
  // as well as the spare room after it.
  EXPECT_GT(storage.x - size.x, 200);
  EXPECT_GT(rate.x - storage.x, 200);
}

}  // namespace
}  // namespace quarro::platform::ui
