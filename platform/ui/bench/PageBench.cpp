// Builds, lays out and paints pages at 1280x800 as a full redraw does (a list of about two hundred views, and
// the gallery), and paints one spinner step as an animation frame does.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "Gallery.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace {

using namespace quarro::platform::ui;

// A 1280x800 picture to paint into.
struct Canvas {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  cairo_t* cr = cairo_create(surface);
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

class Counter : public ObservableObject {
 public:
  Published<int> tick{*this, 0};
};

View row(int i) {
  return HStack(10, VAlign::center,
                {Image("desktopcomputer").foregroundColor(Color::gray()),
                 VStack(2, HAlign::leading,
                        {Text("workspace-" + std::to_string(i)).font(Font::system(13, FontWeight::semibold)),
                         Text("Running · " + std::to_string(i % 7) + "h")
                             .font(Font::system(11))
                             .foregroundColor(Color::secondaryText())}),
                 Spacer(), Text("$0.84 / hour").font(Font::system(12).monospaced()),
                 Button("Connect", [] {})
                     .padding(EdgeInsets{6, 12, 6, 12})
                     .background(Color::accent(), RoundedRectangle(8))})
      .padding(10)
      .background(Color::controlBackground(), RoundedRectangle(10));
}

View page(Counter& c) {
  std::vector<View> rows;
  (void)*c.tick;
  for (int i = 0; i < 24; ++i) rows.push_back(row(i));
  return VStack(16, HAlign::leading,
                {Text("Workspaces").font(Font::system(24, FontWeight::semibold)),
                 LazyVGrid(GridItem{360}, rows, 10)})
      .padding(24);
}

void BM_FullRedraw(benchmark::State& state) {
  Counter counter;
  HeadlessHost host([&] { return page(counter); }, {1280, 800});
  Canvas canvas;
  auto* cr = canvas.cr;
  int views = int(host->allNodes().size());
  for (auto _ : state) {
    counter.tick = counter.tick.get() + 1;  // rebuild, layout and paint everything
    host->update();
    host->paint(cr);
  }
  state.counters["views"] = views;
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

// The gallery page built again and laid out, then painted (paint:1, a full redraw) or not (paint:0, the view
// layer's own share), with its text already shaped once.
void BM_GalleryRebuild(benchmark::State& state) {
  bool paint = state.range(0) != 0;
  Counter counter;
  HeadlessHost host(
      [&] {
        (void)*counter.tick;
        return gallery::galleryPage();
      },
      {1280, 800});
  Canvas canvas;
  for (auto _ : state) {
    counter.tick = counter.tick.get() + 1;
    host->update();
    if (paint) host->paint(canvas.cr);
  }
  state.counters["views"] = double(host->allNodes().size());
}
BENCHMARK(BM_GalleryRebuild)->ArgName("paint")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Layout and paint only (the views stay): what a window resize costs per frame.
void BM_GalleryLayoutAndPaint(benchmark::State& state) {
  HeadlessHost host(gallery::galleryPage, {1280, 800});
  Canvas canvas;
  auto* cr = canvas.cr;
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    host->setSize({wide ? 1281.0 : 1280.0, 800});
    host->update();
    host->paint(cr);
  }
}
BENCHMARK(BM_GalleryLayoutAndPaint)->Unit(benchmark::kMillisecond);

// Paint only (the views and their layout stay): what an expose costs.
void BM_GalleryPaint(benchmark::State& state) {
  HeadlessHost host(gallery::galleryPage, {1280, 800});
  Canvas canvas;
  auto* cr = canvas.cr;
  for (auto _ : state) host->paint(cr);
}
BENCHMARK(BM_GalleryPaint)->Unit(benchmark::kMillisecond);

// One spinner step on the gallery: the damaged rectangle only.
void BM_GallerySpinnerFrame(benchmark::State& state) {
  HeadlessHost host(gallery::galleryPage, {1280, 800});
  Canvas canvas;
  auto* cr = canvas.cr;
  host->paint(cr, 0);
  double area = 0;
  for (auto _ : state) {
    auto t = host->nextFrame().value_or(0);
    auto region = host->damage(t);
    area = 0;
    for (auto& r : region) area += r.width * r.height;
    host->paint(cr, t, region);
  }
  state.counters["area_pt2"] = area;
}
BENCHMARK(BM_GallerySpinnerFrame)->Unit(benchmark::kMicrosecond);

// Two soft glows over a 1280x800 window, as a sign-in page shows them: worked out in a new window (new:1)
// or painted again in the same one (new:0).
void BM_GlowPaint(benchmark::State& state) {
  bool fresh = state.range(0) != 0;
  auto glows = [] {
    auto colour = Color::accent();
    return ZStack(Rectangle().fill(Color::windowBackground()),
                  RadialGradient::colors({colour.opacity(0.4), colour.opacity(0)}, {1, 0}, 0, 520),
                  RadialGradient::colors({colour.opacity(0.32), colour.opacity(0)}, {0, 1}, 0, 420));
  };
  auto host = std::make_unique<HeadlessHost>(glows, Size{1280, 800});
  Canvas canvas;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      host = std::make_unique<HeadlessHost>(glows, Size{1280, 800});
      (*host)->update();
      state.ResumeTiming();
    }
    (*host)->paint(canvas.cr);
  }
}
BENCHMARK(BM_GlowPaint)->ArgName("new")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
