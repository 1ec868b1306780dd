// The Machines page and its section against the fake orchestrator: the header's subtitle and button, the
// states of the section, its notes and banner, where Connect streams from; and its pictures in light and
// dark.
#include <filesystem>

#include <gtest/gtest.h>

#include "design/OpenUrlAction.hpp"
#include "design/Palette.hpp"
#include "machines/MachinesScreen.hpp"
#include "machines/MachinesSection.hpp"
#include "machines/tests/MachinesTestSupport.hpp"
#include "machines/tests/StaticWorkspaceListing.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "streaming/window/StreamWindow.hpp"
#include "streaming/window/tests/StreamWindowTestSupport.hpp"

namespace quarro::app::machines_testing {
namespace {

using namespace platform::ui;
using Card = WorkspaceListing::Card;

// Two is written as a word and other counts as digits, while zero drops the whole clause, so an
// unknown limit is not shown as a limit of none.
TEST(MachinesScreenTexts, SubtitleSpellsOutOnlyTwo) {
  EXPECT_EQ(MachinesScreen::subtitle(0), "Attached beside your workspace");
  EXPECT_EQ(MachinesScreen::subtitle(1), "Attached beside your workspace — 1 at a time on this account.");
  EXPECT_EQ(MachinesScreen::subtitle(2), "Attached beside your workspace — two at a time on this account.");
  EXPECT_EQ(MachinesScreen::subtitle(3), "Attached beside your workspace — 3 at a time on this account.");
}

// There is nothing to connect to until the machine has a runtime with an address that is not
// empty, so both the missing runtime and the empty address give no target. The machine name comes
// from the view, the workspace and region from the card.
TEST(MachinesScreenTexts, ConnectStreamsFromTheRuntimeAddress) {
  Card card{"w1", "eu-central-1", "Render farm", false, std::nullopt};
  MachineView view;
  view.machine.name = "gpu-1";
  EXPECT_FALSE(MachinesScreen::connectTarget(card, view));
  view.runtime = Runtime{};
  view.runtime->nodeIp = "";
  EXPECT_FALSE(MachinesScreen::connectTarget(card, view));
  view.runtime->nodeIp = "10.0.0.7";
  auto target = MachinesScreen::connectTarget(card, view);
  ASSERT_TRUE(target);
  // These ports are the fallback for a runtime that reports none. The ports set below replace
  // them, and their values differ so that a swap of http and https would show.
  EXPECT_EQ(target->httpPort, 47989);
  EXPECT_EQ(target->httpsPort, 47984);
  EXPECT_EQ(target->machine, "gpu-1");
  EXPECT_EQ(target->workstationId, "w1");
  EXPECT_EQ(target->region, "eu-central-1");
  view.runtime->ports = RuntimePorts{.https = 443, .http = 80};
  target = MachinesScreen::connectTarget(card, view);
  EXPECT_EQ(target->httpPort, 80);
  EXPECT_EQ(target->httpsPort, 443);
}

// Jobs are matched by machine id first. For m1 the two running jobs and the paused one make 3
// unfinished, and the succeeded one is left out. Jobs a and b have both run for 10 seconds, and
// the tie goes to the one listed first; e has run longest but belongs to m2. A machine without
// jobs has no running job.
TEST(MachinesSectionJobs, CardsCountUnfinishedJobsAndPickTheLongestRunning) {
  std::vector<Job> jobs = {{.id = "a", .machineId = "m1", .status = "running", .runningSeconds = 10},
                           {.id = "b", .machineId = "m1", .status = "running", .runningSeconds = 10},
                           {.id = "c", .machineId = "m1", .status = "paused"},
                           {.id = "d", .machineId = "m1", .status = "succeeded"},
                           {.id = "e", .machineId = "m2", .status = "running", .runningSeconds = 99}};
  EXPECT_EQ(MachinesSection::unfinishedJobs(jobs, "m1"), 3);
  EXPECT_EQ(MachinesSection::runningJob(jobs, "m1")->id, "a");
  EXPECT_FALSE(MachinesSection::runningJob(jobs, "m3"));
}

// The fixture shows the whole Machines screen against the fake orchestrator. Tests set up the
// listing and the fake, usually load the model, and then call host. Links the page opens are
// collected in opened instead of going to a browser.
class MachinesPage : public MachinesModelTest {
 protected:
  StaticWorkspaceListing listing;
  std::vector<std::string> opened;

  std::unique_ptr<HeadlessHost> host(Appearance look = Appearance::light) {
    // The closure refers to the fixture itself, so each rebuild sees the present listing and
    // model, and the host must not outlive the test.
    auto page = [this] {
      return View(MachinesScreen{
                      h.session,
                      &listing,
                      model.get(),
                      "w1",
                      [] {},
                      nullptr,
                      [](const std::string& id) { return "https://quarro.test/dashboard/checkout/" + id; },
                      {},
                      "this-device",
                      h.main})
          .modifier(paletteTheme())
          .environment<OpenUrlAction>([this](const std::string& url) { opened.push_back(url); });
    };
    auto out = std::make_unique<HeadlessHost>(h.main, h.clock, page, Size{1280, 800}, look);
    out->settle();
    return out;
  }
  // The single card has no region and no organization, so tests that use it run against the
  // default base and without a credit strip.
  void list(bool pendingPayment = false) {
    listing.cards = std::vector<Card>{{"w1", std::nullopt, "Render farm", pendingPayment, std::nullopt}};
  }
  bool shows(HeadlessHost& page, const std::string& text) {
    return page->find(Query::text(text)).has_value();
  }
};

// The cases go in order of precedence. Before the first read the section is loading; a loaded
// workspace with version 0 has no snapshot and asks for setup; with a version it may be empty. A
// missing card changes the empty text, but once a machine exists its card is shown instead. The
// Add a card button follows the payment state in every case.
TEST_F(MachinesPage, SectionStatesFollowTheSlice) {
  struct Case {
    const char* name;
    bool loaded;
    int machines;
    int currentEnv;
    bool pendingPayment;
    std::string expected;
  };
  const Case cases[] = {
      {"never read", false, 0, 0, false, "Loading machines…"},
      {"no snapshot", true, 0, 0, false, "Set up the workspace"},
      {"nothing attached", true, 0, 2, false, "No machines attached"},
      {"waiting for a card", true, 0, 2, true,
       "Machines start once Render farm has a card. You pay nothing until one runs."},
      {"waiting with machines", true, 1, 2, true, "gpu-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case keeps machines and versions of the earlier cases out of the
    // section.
    MachinesHarness harness;
    for (int i = 0; i < c.machines; ++i)
      harness.usMachines.addMachine("w1", machine("gpu-" + std::to_string(i), "paused"));
    harness.usMachines.setCurrentEnv("w1", c.currentEnv);
    MachinesViewModel m(harness.services());
    // Skipping the load leaves the model without any data for w1, which the section has to tell
    // apart from a workspace with no machines.
    if (c.loaded) harness.run(m.load(harness.session, {{"w1", std::nullopt}}));
    StaticWorkspaceListing l;
    l.cards = std::vector<Card>{{"w1", std::nullopt, "Render farm", c.pendingPayment, std::nullopt}};
    HeadlessHost page(
        harness.main, harness.clock,
        [&] {
          return View(MachinesScreen{
                          harness.session, &l, &m, "w1", [] {}, nullptr, {}, {}, "me", harness.main})
              .modifier(paletteTheme());
        },
        {1280, 800});
    page.settle();
    EXPECT_TRUE(page->find(Query::text(c.expected))) << c.expected;
    EXPECT_EQ(page->find(Query::text("Add a card")).has_value(), c.pendingPayment);
  }
}

TEST_F(MachinesPage, HeaderNamesTheLimitAndDisablesAttachWhenFull) {
  list();
  h.usMachines.setLimit("w1", 2);
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  // A machine still waiting for capacity takes a slot as a running one does, so these two reach
  // the limit of 2 and the button is disabled.
  h.usMachines.addMachine("w1", machine("gpu-2", "no_capacity"));
  load();
  auto page = host();
  EXPECT_TRUE(shows(*page, "Attached beside your workspace — two at a time on this account."));
  auto attach = (*page)->find(Query::text("Attach a machine"));
  ASSERT_TRUE(attach);
  EXPECT_FALSE(attach->enabled);
}

// The count of machines that are not paused is held against the limit: one running and one paused
// leave room under 2, and three paused ones do too, though there are more of them than the limit.
// The status is compared without regard to capitals, as Paused shows. A limit of 0 means that no
// limit applies, so two running machines do not fill it.
TEST(MachinesScreen, PausedMachinesTakeNoSlotOfTheLimit) {
  struct Case {
    std::int64_t limit;
    std::vector<const char*> statuses;
    bool full;
  };
  const Case cases[] = {
      {2, {"running", "Paused"}, false},      {2, {"paused", "paused", "paused"}, false},
      {2, {"running", "provisioning"}, true}, {2, {"paused", "running", "no_capacity"}, true},
      {0, {"running", "running"}, false},     {1, {}, false}};
  for (const auto& c : cases) {
    MachinesViewModel::Workspace slice;
    slice.limit = c.limit;
    for (auto* status : c.statuses) slice.machines.push_back({.machine = {.status = status}});
    SCOPED_TRACE(::testing::PrintToString(c.statuses));
    EXPECT_EQ(MachinesScreen::full(slice), c.full);
  }
}

// Without any cards in the listing the page shows its notice alone; even the Machines heading is
// absent.
TEST_F(MachinesPage, WithoutAWorkspaceShowsTheNotice) {
  auto page = host();
  EXPECT_TRUE(shows(*page, "No workspace yet"));
  EXPECT_FALSE(shows(*page, "Machines"));
}

TEST_F(MachinesPage, AddACardOpensTheCheckout) {
  // Passing true marks the workspace as waiting for a card, which is what brings up the button;
  // the link is then built from the workspace id.
  list(true);
  load();
  auto page = host();
  (*page)->click(Query::text("Add a card"));
  page->settle();
  EXPECT_EQ(opened, std::vector<std::string>{"https://quarro.test/dashboard/checkout/w1"});
}

TEST_F(MachinesPage, BannerShowsTheLastFailureUntilClosed) {
  list();
  h.usMachines.addMachine("w1", machine("gpu-1", "paused"));
  load();
  // A plain 500 carries no code to explain it, so the banner falls back to a general sentence
  // about the action that failed.
  h.usMachines.refuse("resume", 500);
  h.run(model->lifecycle(MachinesViewModel::Action::resume, "w1", "gpu-1"));
  auto page = host();
  ASSERT_TRUE(shows(*page, "Couldn't start that machine."));
  (*page)->click(Query::label("Dismiss"));
  page->settle();
  EXPECT_FALSE(shows(*page, "Couldn't start that machine."));
  // Dismissing has to clear the error in the model and not just hide the banner, or the next build
  // of the page would bring it back.
  EXPECT_FALSE(model->actionError->contains("w1"));
  // The unpaid code gives the banner a heading of its own. The same page is still up, so this also
  // shows that a new failure appears after an earlier one was dismissed.
  h.usMachines.refuse("resume", 402,
                      R"({"code":"workspace_unpaid","error":"card","checkout_url":"https://pay.test/1"})");
  h.run(model->lifecycle(MachinesViewModel::Action::resume, "w1", "gpu-1"));
  page->settle();
  EXPECT_TRUE(shows(*page, "This workspace is waiting for a card"));
}

// The test does not ask for the credit itself: the page has to start that read because the card
// names an organization owned by the user.
TEST_F(MachinesPage, OwnersSeeTheCreditStripWhenCreditRunsOut) {
  listing.cards = std::vector<Card>{
      {"w1", std::nullopt, "Render farm", false, WorkspaceOrgRef{"org-1", "Acme", OrgRole::owner}}};
  h.us.route(
      "GET", "/v1/orgs/org-1/credit",
      testing::Reply{200, {{"Content-Type", "application/json"}}, R"({"available_cents":0,"tier":{}})"});
  load();
  auto page = host();
  const auto title = CreditStrip::out({}).title("Acme");
  // The page is settled inside the loop because the answer arrives while driving, and the strip
  // can be found only after the page has been laid out again.
  ASSERT_TRUE(h.drive([&] {
    page->settle();
    return shows(*page, title);
  })) << title;
  (*page)->click(Query::text("Add credit"));
  page->settle();
  ASSERT_EQ(opened.size(), 1u);
  // Just the path is compared, so the test does not depend on the site address in front of it.
  EXPECT_TRUE(opened[0].ends_with("/o/org-1/billing"));
}

TEST_F(MachinesPage, AttachAMachineOpensTheDialogUntilItCloses) {
  list();
  CatalogSize size;
  size.id = "m48";
  size.vramMb = 49152;
  size.vramLabel = "48 GB";
  size.ramLabel = "64 GB";
  size.hourlyCents = 150;
  listing.sizes = Catalog{};
  listing.sizes->sizes = {size};
  // The workspace needs a snapshot version, as the section asks for setup without one.
  h.usMachines.setCurrentEnv("w1", 2);
  load();
  auto page = host();
  EXPECT_FALSE(shows(*page, "1 · Name"));
  (*page)->click(Query::text("Attach a machine"));
  page->settle();
  ASSERT_TRUE(shows(*page, "1 · Name"));
  (*page)->click(Query::label("Name"));
  (*page)->typeText("train");
  // The typed name has to be taken in before the button is pressed. The button's label carries the
  // price, 150 cents an hour as $1.50, so finding it also shows that the one size in the list is
  // the chosen one.
  page->settle();
  (*page)->click(Query::text("Attach · $1.50/hr"));
  // The dialog stays open until the attach has been answered, so its closing marks the point where
  // the request can be counted.
  ASSERT_TRUE(h.drive([&] {
    page->settle();
    return !shows(*page, "1 · Name");
  }));
  auto events = h.usMachines.events();
  // A single click must send a single request, with workspace, name and size as entered.
  EXPECT_EQ(std::ranges::count(events, "attach w1 train m48"), 1);
  EXPECT_TRUE(shows(*page, "train"));  // the new machine's card
}

// The coordinator's presenting flag alone opens and closes the window. The controller is handed to
// the screen as a pointer, so controller and coordinator are declared before the page and outlive
// it.
TEST_F(MachinesPage, TheStreamWindowFollowsTheCoordinator) {
  list();
  load();
  ConnectCoordinator coordinator{ConnectServices{}};
  streamtest::RecordingWindowSystem system;
  StreamWindowController controller(system.system());
  HeadlessHost page(h.main, h.clock,
                    [&] {
                      MachinesScreen screen{h.session,    &listing, model.get(), "w1", [] {},
                                            &coordinator, {},       {},          "me", h.main};
                      screen.streamWindow = &controller;
                      return View(screen).modifier(paletteTheme());
                    },
                    {1280, 800});
  page.settle();
  // Building the page must not open a window by itself; the first scene may appear after
  // presenting turns true and the page has settled.
  EXPECT_TRUE(system.scenes.empty());
  coordinator.presenting = true;
  page.settle();
  ASSERT_EQ(system.scenes.size(), 1u);
  EXPECT_NE(controller.window(), nullptr);
  coordinator.presenting = false;
  page.settle();
  EXPECT_EQ(controller.window(), nullptr);
}

TEST_F(MachinesPage, RendersInLightAndDark) {
  list();
  // With a limit of 3 and one machine running there is room left, so the picture shows the attach
  // button in its enabled state.
  h.usMachines.setLimit("w1", 3);
  h.usMachines.setCurrentEnv("w1", 4);
  h.usMachines.addMachine(
      "w1", machine("train-24g", "running", {{"running_since", "2025-12-31T22:30:00Z"}, {"env_version", 4}}));
  // This machine has version 3 while the workspace is at 4, so the two cards differ in version as
  // well as in status.
  h.usMachines.addMachine("w1", machine("render-box", "paused", {{"env_version", 3}}));
  h.usMachines.addJob("w1", job("j1", "train-24g", "running", 600));
  load();
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  // The data is loaded once and a new host is built for each appearance, so the two pictures
  // differ in colours and not in content.
  for (auto [look, suffix] : {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    auto page = host(look);
    EXPECT_TRUE((*page)->writePng((folder / (std::string("machines-page-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app::machines_testing
