// The statistics panel: its rows and values for the snapshots a stream goes through, the verdict's colour,
// and the panel as drawn (written to build/.../showcase/streaming-stats-overlay.png for looking at).
#include <gtest/gtest.h>

#include <filesystem>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "streaming/window/SessionVideoView.hpp"
#include "streaming/window/StatsOverlayView.hpp"

namespace quarro::app {
namespace {

namespace ui = platform::ui;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Each snapshot is checked twice: `rows()` must match in text and order, then the drawn panel must
// contain the title, the verdict and each label.
TEST(StatsOverlayView, ShowsEachFigureOrADash) {
  // With only the size and codec set, this pins the defaults: frame rates read 0.0, unmeasured
  // figures read a dash, and there is no Audio row at all.
  StreamStats first;
  first.streamWidth = 1920;
  first.streamHeight = 1080;
  first.codec = "HEVC";

  StreamStats busy = first;
  busy.incomingFps = 59.96;
  busy.decodeFps = 59.5;
  busy.renderFps = 60;
  // A measured value that rounds to nothing still prints as "0.0 ms"; the dash is kept for a
  // figure that was never set.
  busy.decodeMs = 0.04;
  busy.renderMs = 1.26;
  // 4.75 is exact in binary and so a true tie; rounding half up and half to even both give 4.8.
  busy.hostLatencyAvgMs = 4.75;
  busy.networkLossPercent = 2.46;
  busy.rttMs = 12;
  busy.avgBitrateMbps = 18;
  busy.audioChannels = 2;
  // An explicit zero is a measurement and shows "0.0%", where the first snapshot, which leaves it
  // unset, shows a dash.
  busy.jitterDropPercent = 0;
  busy.connectionStatus = 0;

  // The height stays 1080, so a zero width alone is enough to turn the resolution into a dash.
  StreamStats noWidth = first;
  noWidth.streamWidth = 0;
  noWidth.audioChannels = 8;

  struct Case {
    const char* name;
    StreamStats stats;
    Rows rows;
  };
  const Case cases[] = {
      {"first snapshot",
       first,
       {{"Resolution", "1920×1080"},
        {"Codec", "HEVC"},
        {"Incoming FPS", "0.0"},
        {"Decode FPS", "0.0"},
        {"Render FPS", "0.0"},
        {"Decode time", "—"},
        {"Render time", "—"},
        {"Host latency", "—"},
        {"Net loss", "—"},
        {"RTT", "—"},
        {"Bitrate", "—"},
        {"Jitter drop", "—"}}},
      {"running",
       busy,
       {{"Resolution", "1920×1080"},
        {"Codec", "HEVC"},
        {"Incoming FPS", "60.0"},
        {"Decode FPS", "59.5"},
        {"Render FPS", "60.0"},
        {"Decode time", "0.0 ms"},
        {"Render time", "1.3 ms"},
        {"Host latency", "4.8 ms"},
        {"Net loss", "2.5%"},
        {"RTT", "12.0 ms"},
        {"Bitrate", "18.0 Mbps"},
        {"Audio", "2 ch"},
        {"Jitter drop", "0.0%"}}},
      {"no width",
       noWidth,
       {{"Resolution", "—"},
        {"Codec", "HEVC"},
        {"Incoming FPS", "0.0"},
        {"Decode FPS", "0.0"},
        {"Render FPS", "0.0"},
        {"Decode time", "—"},
        {"Render time", "—"},
        {"Host latency", "—"},
        {"Net loss", "—"},
        {"RTT", "—"},
        {"Bitrate", "—"},
        {"Audio", "8 ch"},
        {"Jitter drop", "—"}}},
  };
  for (const auto& c : cases) {
    StatsOverlayView view{c.stats, 60};
    EXPECT_EQ(view.rows(), c.rows) << c.name;
    // Every row is on the panel, under the title and the verdict.
    ui::HeadlessHost h([view] { return ui::View(view); }, {400, 400});
    h.settle();
    EXPECT_TRUE(h->find(ui::Query::text("Stats"))) << c.name;
    // The expected word comes from the same `verdict(60)` call, so this proves only that the panel
    // shows it; the next test fixes the words themselves.
    EXPECT_TRUE(h->find(ui::Query::text(c.stats.verdict(60)))) << c.name;
    for (const auto& [label, value] : c.rows) {
      auto labelNode = h->find(ui::Query::text(label));
      // The node is dereferenced on the next line, so a missing label has to stop the test here.
      ASSERT_TRUE(labelNode) << c.name << " " << label;
      EXPECT_EQ(labelNode->color, ui::Color::white().opacity(0.7).resolve(ui::Appearance::light)) << label;
    }
  }
}

TEST(StatsOverlayView, ColoursTheVerdict) {
  struct Case {
    int connectionStatus;
    double incomingFps;
    const char* verdict;
    std::uint32_t rgb;
  };
  // The frame rate is 0 in each case, so the connection status alone decides the word and its
  // colour.
  const Case cases[] = {{0, 0, "OKAY", 0x34C759}, {1, 0, "POOR", 0xFF9500}, {-1, 0, "—", 0xFFFFFF}};
  for (const auto& c : cases) {
    StreamStats stats;
    stats.connectionStatus = c.connectionStatus;
    stats.incomingFps = c.incomingFps;
    ui::HeadlessHost h([stats] { return ui::View(StatsOverlayView{stats, 60}); }, {400, 400});
    h.settle();
    auto verdict = h->find(ui::Query::text(c.verdict));
    ASSERT_TRUE(verdict) << c.verdict;
    EXPECT_EQ(verdict->color, ui::Rgba::hex(c.rgb)) << c.verdict;
  }
}

TEST(StatsOverlayView, DrawsAFixedWidthPanel) {
  StreamStats stats;
  stats.streamWidth = 2560;
  stats.streamHeight = 1440;
  stats.codec = "HEVC";
  // No connection status is set in this snapshot; 41 incoming frames, with 60 handed to the panel,
  // are expected to read POOR.
  stats.incomingFps = 41;
  stats.decodeFps = 40.2;
  stats.renderFps = 40.2;
  stats.decodeMs = 3.1;
  stats.rttMs = 21.4;
  stats.avgBitrateMbps = 24.6;
  stats.audioChannels = 2;
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  ui::HeadlessHost h(
      [stats] {
        // The outer padding of 12 is part of the positions checked below: the title starts at 12 +
        // 8 = 20, and the right edge of the content is 12 + 190 - 8 = 194.
        return ui::ZStack(ui::Alignment::topLeading(), ui::Rectangle().fill(ui::Color::rgb(0x3A6EA5)),
                          ui::View(StatsOverlayView{stats, 60}).padding(12));
      },
      {320, 300});
  h.settle();
  auto title = h->find(ui::Query::text("Stats"));
  ASSERT_TRUE(title);
  // 190 points wide with 8 of padding: the texts sit between 20 and 194 of the window.
  EXPECT_DOUBLE_EQ(title->frame.x, 20);
  auto poor = h->find(ui::Query::text("POOR"));
  ASSERT_TRUE(poor);
  // The right edge is compared because the left one moves with the width of the word in the font.
  EXPECT_NEAR(poor->frame.maxX(), 194, 0.5);
  EXPECT_TRUE(h->writePng((folder / "streaming-stats-overlay.png").string(), 2));
}

// The panel stays whole inside the stream window at any size: full size in a large one, scaled down in one
// too small for it, always from the top-left corner.
TEST(StatsOverlayView, KeepsInsideAWindowOfAnySize) {
  StreamStats stats;
  stats.streamWidth = 320;
  stats.streamHeight = 180;
  stats.codec = "HEVC";
  // A known channel count adds the Audio row, so the panel is tested at its full thirteen rows.
  stats.audioChannels = 2;
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  struct Case {
    double width, height;
    bool fullSize;
  };
  // 320 by 600 and 320 by 180 share a width, so the height alone forces the second to scale. At
  // 200 the width is short too: 190 plus a margin of 12 on each side needs 214.
  for (const Case c : {Case{1280, 720, true}, Case{320, 600, true}, Case{320, 180, false},
                       Case{200, 120, false}, Case{150, 90, false}}) {
    for (auto [appearance, suffix] :
         {std::pair{ui::Appearance::light, "light"}, std::pair{ui::Appearance::dark, "dark"}}) {
      // Size and appearance both go into the name, so the ten images don't overwrite one another
      // and a failure tells which run it came from.
      const auto where = std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)) + "-" + suffix;
      ui::HeadlessHost h(
          [stats] {
            // The panel is built by the callback with the scale `withPanel` picks, so the
            // placement and the panel's own scaling are tested together.
            return SessionVideoView::withPanel(ui::Rectangle().fill(ui::Color::rgb(0x3A6EA5)),
                                               [stats](double scale) {
                                                 return ui::View(StatsOverlayView{stats, 60, scale});
                                               });
          },
          {c.width, c.height}, appearance);
      h.settle();
      auto title = h->find(ui::Query::text("Stats"));
      // Jitter drop is the bottom row, so its lower edge shows whether the whole list fits in the
      // window's height.
      auto last = h->find(ui::Query::text("Jitter drop"));
      ASSERT_TRUE(title && last) << where;
      EXPECT_GT(title->frame.x, 0) << where;
      EXPECT_GT(title->frame.y, 0) << where;
      EXPECT_LT(last->frame.maxY(), c.height) << where;
      auto verdict = h->find(ui::Query::text("—"));
      ASSERT_TRUE(verdict) << where;
      EXPECT_LT(verdict->frame.maxX(), c.width) << where;
      if (c.fullSize) {
        EXPECT_DOUBLE_EQ(title->frame.x, 20) << where;
        // The vertical check allows 2 points, while the horizontal one is exact.
        EXPECT_NEAR(title->frame.y, 20, 2) << where;
      } else {
        // Scaling shrinks the insets with the panel, so the title lands left of 20; the check
        // above keeps it right of 0.
        EXPECT_LT(title->frame.x, 20) << where;
      }
      EXPECT_TRUE(h->writePng((folder / ("streaming-stats-overlay-" + where + ".png")).string(), 2));
    }
  }
}

}  // namespace
}  // namespace quarro::app
