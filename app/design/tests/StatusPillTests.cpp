// The status pill: word, symbol and colours per status, title and detail, and the boost state.
#include "DesignTestSupport.hpp"
#include "design/StatusPill.hpp"

namespace quarro::app {
namespace {

using namespace testing;

TEST(StatusPill, WordsSymbolsAndColours) {
  auto& p = pal();
  using S = WorkstationStatus;
  struct Case {
    StatusPill pill;
    std::string label;
    bool symbol;  // else a spinner
    Color tint, background;
  };
  for (auto& c : std::vector<Case>{
           {{S::running}, "Running", true, p.success, p.runningBg},
           {{S::paused}, "Paused", true, p.warning, p.pausedBg},
           {{S::provisioning}, "Starting", true, p.info, p.provisioningBg},
           {{S::pendingPayment}, "Payment due", true, p.warning, p.pausedBg},
           {{S::noCapacity}, "No GPUs", true, p.shortage, p.shortageBg},
           {{S::running, {}, "2h"}, "Running \u00B7 2h", true, p.success, p.runningBg},
           {{S::paused, "Idle"}, "Idle", true, p.warning, p.pausedBg},
           {{S::paused, "Idle", "3d"}, "Idle \u00B7 3d", true, p.warning, p.pausedBg},
           {{S::running, {}, ""}, "Running \u00B7 ", true, p.success, p.runningBg},
           {{S::noCapacity, {}, {}, true}, "No GPUs", false, p.boostText, p.boostSurface},
           {{S::running, "Boosting", "48x64", true},
            "Boosting \u00B7 48x64",
            false,
            p.boostText,
            p.boostSurface},
       }) {
    EXPECT_EQ(c.pill.label(), c.label);
    for (auto appearance : {Appearance::light, Appearance::dark}) {
      HeadlessHost h([&] { return View(c.pill).modifier(paletteTheme()); }, {300, 60}, appearance);
      auto text = node(h, Query::text(c.label));
      EXPECT_EQ(text.color, c.tint.resolve(appearance)) << c.label;
      EXPECT_EQ(int(h->findAll(Query::role("image")).size()), c.symbol ? 1 : 0) << c.label;
      EXPECT_EQ(int(h->findAll(Query::role("progress")).size()), c.symbol ? 0 : 1) << c.label;
      if (c.symbol) {
        EXPECT_EQ(node(h, Query::role("image")).color, c.tint.resolve(appearance)) << c.label;
      }
      // Background, then the outline in the tint at a quarter.
      auto shapes = h->findAll(Query::role("shape"));
      ASSERT_EQ(shapes.size(), 2u) << c.label;
      EXPECT_EQ(shapes[0].color, c.background.resolve(appearance)) << c.label;
      EXPECT_EQ(shapes[1].color, c.tint.opacity(0.25).resolve(appearance)) << c.label;
      // Padding 10 before, 12 after, 5 above and below.
      EXPECT_EQ(text.frame.maxX() + 12, shapes[0].frame.maxX()) << c.label;
    }
  }
}

TEST(StatusPill, SymbolsPerStatusAndTheBoostSpinnerFrame) {
  // The symbol names are the ones the icon font draws.
  HeadlessHost h(
      [] {
        return HStack(4, StatusPill{WorkstationStatus::paused},
                      StatusPill{WorkstationStatus::running, {}, {}, true})
            .modifier(paletteTheme());
      },
      {400, 60});
  // The spinner stands, scaled down, in an 11-point slot: the word follows 6 points after the slot.
  auto spinner = node(h, Query::role("progress"));
  EXPECT_EQ(node(h, Query::text("Running")).frame.x, spinner.frame.midX() + 5.5 + 6);
  auto symbol = node(h, Query::role("image"));
  EXPECT_GT(symbol.frame.width, 0);
}

}  // namespace
}  // namespace quarro::app
