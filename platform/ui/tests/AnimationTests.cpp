// Frames only where something moves: a still window schedules no frame and has nothing to repaint; a
// spinner's step repaints the spinner's rectangle alone, and what that partial paint leaves is what a full
// paint draws.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>

#include "Gallery.hpp"
#include "Shown.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

struct Canvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  Canvas(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {}
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  bool samePixels(const Canvas& other) const {
    cairo_surface_flush(surface);
    cairo_surface_flush(other.surface);
    auto h = cairo_image_surface_get_height(surface), stride = cairo_image_surface_get_stride(surface);
    return std::memcmp(cairo_image_surface_get_data(surface), cairo_image_surface_get_data(other.surface),
                       std::size_t(h * stride)) == 0;
  }
};

TEST(Animation, StillWindowSchedulesNoFrame) {
  Shown busy;
  HeadlessHost h(
      [&] {
        return VStack(8, Text("Workspaces"), busy.value.get() ? ProgressView() : View(),
                      Button("Open", [] {}));
      },
      {400, 300});
  Canvas canvas(400, 300);
  h->paint(canvas.cr, 0);
  EXPECT_FALSE(h->nextFrame());
  EXPECT_TRUE(h->damage(100).empty());
  // A spinner appears: one whole repaint for the change, then frames at its own rate.
  busy.value = true;
  h.settle();
  EXPECT_EQ(h->damage(0.01), (std::vector<Rect>{{0, 0, 400, 300}}));
  h->paint(canvas.cr, 0.01);
  ASSERT_TRUE(h->nextFrame());
  EXPECT_DOUBLE_EQ(*h->nextFrame(), 1.0 / 12);
  EXPECT_TRUE(h->damage(0.05).empty());
  // It goes: nothing moves any more.
  busy.value = false;
  h.settle();
  h->paint(canvas.cr, 0.1, h->damage(0.1));
  EXPECT_FALSE(h->nextFrame());
  EXPECT_TRUE(h->damage(100).empty());
}

TEST(Animation, SpinnerStepRepaintsOnlyTheSpinner) {
  HeadlessHost h(
      [] {
        return HStack(8, ProgressView().controlSize(ControlSize::small), Text("Starting…"))
            .padding(20)
            .fill(Alignment::topLeading());
      },
      {400, 300});
  Canvas canvas(400, 300);
  h->paint(canvas.cr, 0);
  auto spinner = h->find(Query::role("progress"))->frame;
  auto region = h->damage(1.0 / 12);
  ASSERT_EQ(region.size(), 1u);
  // The spinner's frame and a point of margin, nothing more.
  EXPECT_LE(region[0].x, spinner.x);
  EXPECT_LE(region[0].y, spinner.y);
  EXPECT_GE(region[0].maxX(), spinner.maxX());
  EXPECT_GE(region[0].maxY(), spinner.maxY());
  EXPECT_LE(region[0].width, spinner.width + 4);
  EXPECT_LE(region[0].height, spinner.height + 4);
}

TEST(Animation, PartialRepaintMatchesAFullPaint) {
  // The gallery's spinner stands in a badge row, over section backgrounds and borders: what a step's partial
  // repaint leaves must be exactly what a full paint at that time draws.
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    HeadlessHost h(gallery::galleryPage, {1280, 800}, appearance);
    Canvas partial(1280, 800), full(1280, 800);
    h->paint(partial.cr, 0);
    double t = 0;
    for (int step = 0; step < 3; ++step) {
      ASSERT_TRUE(h->nextFrame());
      t = *h->nextFrame();
      auto region = h->damage(t);
      ASSERT_FALSE(region.empty());
      double area = 0;
      for (auto& r : region) area += r.width * r.height;
      EXPECT_LT(area, 1280 * 800 / 100.0);
      h->paint(partial.cr, t, region);
    }
    h->paint(full.cr, t);
    EXPECT_TRUE(partial.samePixels(full)) << (appearance == Appearance::dark ? "dark" : "light");
  }
}

}  // namespace
}  // namespace quarro::platform::ui
