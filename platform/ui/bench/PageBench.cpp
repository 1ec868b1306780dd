// Lays out and paints a page of about two hundred views at 1280x800, as a full redraw does.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace {

using namespace quarro::platform::ui;

class Counter : public ObservableObject {
 public:
  Published<int> tick{*this, 0};
};

View row(int i) {
  return HStack({Image("desktopcomputer").foregroundColor(Color::gray()),
                 VStack({Text("workspace-" + std::to_string(i)).font(Font::system(13, FontWeight::semibold)),
                         Text("Running · " + std::to_string(i % 7) + "h")
                             .font(Font::system(11))
                             .foregroundColor(Color::secondaryText())},
                        HAlign::leading, 2),
                 Spacer(), Text("$0.84 / hour").font(Font::system(12).monospaced()),
                 Button("Connect", [] {})
                     .padding(EdgeInsets{6, 12, 6, 12})
                     .background(Color::accent(), RoundedRectangle(8))},
                VAlign::center, 10)
      .padding(10)
      .background(Color::controlBackground(), RoundedRectangle(10));
}

View page(Counter& c) {
  std::vector<View> rows;
  (void)*c.tick;
  for (int i = 0; i < 24; ++i) rows.push_back(row(i));
  return VStack({Text("Workspaces").font(Font::system(24, FontWeight::semibold)),
                 LazyVGrid(GridItem{360}, rows, 10)},
                HAlign::leading, 16)
      .padding(24);
}

void BM_FullRedraw(benchmark::State& state) {
  Counter counter;
  HeadlessHost host([&] { return page(counter); }, {1280, 800});
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  auto* cr = cairo_create(surface);
  int views = int(host->allNodes().size());
  for (auto _ : state) {
    counter.tick = counter.tick.get() + 1;  // rebuild, layout and paint everything
    host->update();
    host->paint(cr);
  }
  state.counters["views"] = views;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
