// Renders the Billing page in each of its states and its two sheets at 1280x800 in light and dark, against
// the fake orchestrator, into build/.../showcase/billing-<name>-{light,dark}.png for looking at.
#include <filesystem>

#include "BillingTestSupport.hpp"
#include "billing/BillingScreen.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace billing_testing;
using namespace platform::ui;

// One page to render: the scope the screen opens with and two optional hooks. The loop runs seed
// before the screen exists and prepare once the page has loaded; an empty hook is skipped.
struct Shot {
  std::string name;
  std::optional<BillingWorkspace> workspace;
  std::optional<BillingOrgScope> org;
  std::function<void(BillingHarness&)> seed;
  std::function<void(HeadlessHost&)> prepare;
  double height = 800;  // taller to see every card
};

TEST(BillingShowcase, RendersInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  std::vector<Shot> shots{
      {"overview", std::nullopt, kOwnerScope, {}, {}},
      {"overview-month-open",
       std::nullopt,
       kOwnerScope,
       {},
       [](HeadlessHost& host) { host->click(Query::label("February 2025, 2 invoices")); },
       1700},
      {"workspace", kRender, kOwnerScope, {}, {}, 1500},
      {"member",
       kRender,
       kOwnerScope,
       [](BillingHarness& b) {
         // The organization scope still says owner here; the role inside the workspace's billing
         // is what turns the page into the member one.
         b.usBilling.setWorkspaceBilling("w-render",
                                         demoWorkspaceBilling("w-render", "Render farm", "member"));
       },
       {}},
      {"not-configured",
       std::nullopt,
       kOwnerScope,
       [](BillingHarness& b) {
         b.usBilling.setOverview(kOrg, {{"configured", false}});
       },
       {}},
      {"error",
       std::nullopt,
       kOwnerScope,
       [](BillingHarness& b) { b.usBilling.refuse("GET", "/v1/billing/overview", 500, "", -1); },
       {}},
      {"cap-sheet",
       std::nullopt,
       kOwnerScope,
       {},
       [](HeadlessHost& host) { host->click(Query::text("Change")); }},
      {"budget-sheet",
       kRender,
       kOwnerScope,
       {},
       [](HeadlessHost& host) { host->click(Query::text("Change")); }},
      {"details-sheet",
       kRender,
       kOwnerScope,
       {},
       [](HeadlessHost& host) { host->click(Query::text("Edit details")); }},
  };
  for (auto& shot : shots) {
    for (auto [appearance, suffix] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
      // A fresh harness for each picture keeps one shot's seeded replies and clicks out of the
      // next.
      BillingHarness b;
      if (shot.seed) shot.seed(b);
      auto& h = b.h;
      BillingScreen screen{h.session, shot.workspace, shot.org, [] {}, b.services(), {}, h.main};
      // The view lambda holds the screen by reference, so the host is declared after it and
      // destroyed before it.
      HeadlessHost host(
          h.main, h.clock, [&] { return View(screen).modifier(paletteTheme()); }, {1280, shot.height},
          appearance);
      auto settle = [&] {
        // Replies come over real sockets, so one pass is not enough. The condition given to drive
        // is false throughout, which leaves the 15 ms limit to end each round, about 120 ms over
        // eight rounds. The settle after the loop takes in what the last round delivered.
        for (int i = 0; i < 8; ++i) {
          host.settle();
          h.drive([] { return false; }, std::chrono::milliseconds{15});
        }
        host.settle();
      };
      settle();
      // The click needs its label on the page, so it follows the first settle; the second lets the
      // sheet or opened month appear before the picture is written.
      if (shot.prepare) {
        shot.prepare(host);
        settle();
      }
      auto file = folder / ("billing-" + shot.name + "-" + suffix + ".png");
      EXPECT_TRUE(host->writePng(file.string())) << shot.name;
    }
  }
}

}  // namespace
}  // namespace quarro::app
