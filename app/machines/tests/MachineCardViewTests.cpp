// The machine card: its notes, meter and specs by state, its actions by status and busy state, the hold
// strip, and the delete confirmation; with every state rendered in light and dark for looking at.
#include <filesystem>

#include <gtest/gtest.h>

#include "design/Palette.hpp"
#include "machines/MachineCardView.hpp"
#include "machines/tests/MachinesTestSupport.hpp"
#include "quarro/platform/foundation/FixedFormat.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app::machines_testing {
namespace {

using namespace platform::ui;

// The prices here carry the worked figures of the tests below. gpu-24 costs 250 cents an hour,
// storage 1.5 cents per GB a month, and large has both a whole-cent price and a finer dollar
// price. The base size sits outside the sizes list and has no hourly price, so a lookup that
// searched the list alone would miss it.
Catalog catalog() {
  Catalog c;
  c.base = CatalogSize{.id = "base", .gpu = "None"};
  c.sizes = {CatalogSize{.id = "gpu-24",
                         .vramMb = 24576,
                         .gpu = "Graphics 24G",
                         .vramLabel = "24 GB",
                         .ramLabel = "30 GB",
                         .hourlyCents = 250},
             CatalogSize{.id = "large",
                         .vramMb = 81920,
                         .gpu = "Graphics 80G",
                         .vramLabel = "80 GB",
                         .ramLabel = "200 GB",
                         .hourlyCents = 100,
                         .hourlyUsd = 0.995}};
  c.storageCentsPerGbMonth = 1.5;
  return c;
}

// The id is built from the name before the name is moved away; swapping those two lines would
// leave every id as a bare prefix. The 120 GB of home storage at the catalog's 1.5 cents gives the
// 180 cents that the paused note prints as $1.80.
MachineView machineView(std::string name, std::string status) {
  MachineView v;
  v.machine.id = "id-" + name;
  v.machine.name = std::move(name);
  v.machine.sizeId = "gpu-24";
  v.machine.status = std::move(status);
  v.machine.homeUsedGb = 120;
  v.machine.envVersion = 3;
  return v;
}

// One card is changed step by step, so each check depends on the assignments above it. A new case
// belongs at the end or needs its fields set back first, because values such as the status, the
// reason and the wait time stay in place.
TEST(MachineCardTexts, NotesByState) {
  MachineCardView card{machineView("m", "paused"), "w1"};
  card.catalog = catalog();
  EXPECT_NE(card.statusNote("UTC")->find("keeps billing at $1.80/mo;"), std::string::npos);
  // Without the size list the price is unknown, never a figure of nothing.
  card.catalog.reset();
  // The test looks for the dollar sign itself, so a fallback figure such as $0.00 would fail here
  // as well as a stale price.
  EXPECT_EQ(card.statusNote("UTC")->find('$'), std::string::npos);
  EXPECT_NE(
      card.statusNote("UTC")->find("keeps billing at a price we cannot show until the size list loads;"),
      std::string::npos);
  card.view.machine.status = "starting";
  EXPECT_EQ(card.statusNote("UTC"), "Getting ready · driver loading, Shared mounting, environment mounting.");
  // Capitals in the status make no difference: RUNNING counts as running, and a running machine
  // has no status note at all.
  card.view.machine.status = "RUNNING";
  EXPECT_FALSE(card.statusNote("UTC"));
  card.view.machine.status = "no_capacity";
  card.view.machine.noCapacityReason = "quota";
  EXPECT_EQ(card.statusNote("UTC")->substr(0, 39), "Quarro is at its limit for machines run");
  // The reason is not treated as the status is: with a capital Q and a retry time set, the note
  // gives the wording for no free machine rather than the limit wording that lower-case quota
  // received just above.
  card.view.machine.noCapacityReason = "Quota";
  card.view.machine.nextAttemptAt = "2026-12-18T10:00:00Z";
  EXPECT_EQ(card.statusNote("UTC")->substr(0, 38), "There was no machine of this size free");
  // The end of the wait is printed as a time of day in the zone passed to statusNote, so 21:30 UTC
  // reads as 21:30 when the zone is UTC.
  card.view.waitUntil = "2026-12-18T21:30:00Z";
  EXPECT_NE(card.statusNote("UTC")->find("until 21:30."), std::string::npos);

  card.view.envState = "stale";
  // With the machine's version cleared and currentEnv not yet set on the card, both numbers fall
  // back to v?, which keeps the sentence whole when a version is unknown.
  card.view.machine.envVersion.reset();
  EXPECT_EQ(card.envNotice(),
            "This machine runs v?; v? is current. A machine keeps the version it started with — "
            "attach a new one to run the newest.");
  card.view.envState = "current";
  EXPECT_FALSE(card.envNotice());
  card.view.envState = "diverged";
  card.view.machine.envVersion = 2;
  card.currentEnv = 4;
  // Just the first 60 characters are compared, so the cut falls inside a word and the rest of the
  // sentence, including any use of currentEnv, is not checked here.
  EXPECT_EQ(card.envNotice()->substr(0, 60), "This machine runs v2, and it was promoted from here. The wor");

  // An unset job count gives no note. One and two are both tried because noun, verb and
  // pronoun-bearing sentence are built separately for singular and plural.
  EXPECT_FALSE(card.jobsNote());
  card.unfinishedJobs = 1;
  EXPECT_EQ(card.jobsNote(), "1 job is still running on this machine. Pausing it ends them.");
  card.unfinishedJobs = 2;
  EXPECT_EQ(card.jobsNote(), "2 jobs are still running on this machine. Pausing it ends them.");
}

// The price note is for running machines: the paused case lacks a size list too and still expects
// nothing. The two unknown cases keep different wording, since a missing list may still load while
// a size absent from a loaded list will not appear by waiting. The base size must count as known
// although it is not among the listed sizes.
TEST(MachineCardTexts, ARunningMachineWithoutAPriceSaysItIsUnknown) {
  struct Case {
    const char* what;
    std::string status;
    std::string sizeId;
    bool withCatalog;
    std::optional<std::string> note;
  };
  for (auto& c : std::vector<Case>{
           {"priced", "running", "gpu-24", true, std::nullopt},
           {"the base size", "running", "base", true, std::nullopt},
           {"no size list", "running", "gpu-24", false,
            "What this machine costs is unknown until the size list loads."},
           {"a size the list lacks", "running", "gpu-99", true,
            "What this machine costs is unknown: its size is not in the size list."},
           {"paused without a size list", "paused", "gpu-24", false, std::nullopt},
       }) {
    MachineCardView card{machineView("m", c.status), "w1"};
    card.view.machine.sizeId = c.sizeId;
    if (c.withCatalog) card.catalog = catalog();
    EXPECT_EQ(card.priceNote(), c.note) << c.what;
  }
}

// The meter multiplies whole minutes by the hourly price and rounds once at the end. At 250 cents
// an hour, 90 minutes give 250 × 90 / 60 = 375 cents. Rounding each minute first would give 4 × 90
// = 360.
TEST(MachineCardTexts, MeterAccruesWholeMinutesRoundedToTheCent) {
  MachineCardView card{machineView("m", "running"), "w1"};
  card.catalog = catalog();
  const auto start = *WorkstationCardData::parseDate(std::string("2026-12-18T10:00:00Z"));
  card.view.machine.runningSince = "2026-12-18T10:00:00Z";
  EXPECT_EQ(card.accruedCents(start + std::chrono::minutes{90}), 375);
  card.view.machine.sizeId = "large";
  // One minute of large is about 1.66 cents from the dollar price and 1.67 from the whole-cent
  // price, so either rounds up to 2, while truncation would give 1.
  EXPECT_EQ(card.accruedCents(start + std::chrono::minutes{1}), 2);
  // A start time ahead of the local clock must give zero rather than a negative charge.
  EXPECT_EQ(card.accruedCents(start - std::chrono::seconds{30}), 0);
  // An unknown size or a missing start time gives no value at all, which a caller can tell apart
  // from a true zero.
  card.view.machine.sizeId = "unknown";
  EXPECT_FALSE(card.accruedCents(start));
  card.view.machine.sizeId = "gpu-24";
  card.view.machine.runningSince.reset();
  EXPECT_FALSE(card.accruedCents(start));
}

// The fixture puts cards on a page without a window, wired to the model of the base fixture, so
// that a click on a card reaches the fake orchestrator through the real view model.
class MachineCardPage : public MachinesModelTest {
 protected:
  // The model and the main executor are filled in here, so tests build cards from plain data. A
  // card that names no device gets this-device, the id that the hold tests count as their own; a
  // test that sets its own id keeps it.
  std::unique_ptr<HeadlessHost> show(std::vector<MachineCardView> cards,
                                     Appearance look = Appearance::light) {
    for (auto& c : cards) {
      c.model = model.get();
      c.main = h.main;
      if (c.myDeviceId.empty()) c.myDeviceId = "this-device";
    }
    // The page closure copies the cards because the host can build the page again after show has
    // returned, when a reference to the parameter would dangle. Each card is keyed by machine id,
    // so machines shown together need different names.
    auto page = [cards] {
      std::vector<View> views;
      for (auto& c : cards) views.push_back(View(c).id(c.view.machine.id));
      return LazyVGrid(GridItem{360, infinity, 16}, views, 16).padding(24).modifier(paletteTheme());
    };
    auto out = std::make_unique<HeadlessHost>(h.main, h.clock, page, Size{1280, 800}, look);
    // The host is settled before it is handed back, so tests can query straight away; after each
    // click or model change they must settle it again.
    out->settle();
    return out;
  }
  bool shows(HeadlessHost& host, const std::string& text) {
    return host->find(Query::text(text)).has_value();
  }
};

// A machine without capacity has three forms. While it waits with a deadline it offers Try now and
// Stop trying; the quota reason replaces Try now with Resume even though the same deadline is set;
// without a deadline it also falls back to Resume. The More menu must be there in every status,
// including pending_payment, which has no other action.
TEST_F(MachineCardPage, ActionsFollowTheStatus) {
  struct Case {
    const char* status;
    std::optional<std::string> waitUntil;
    std::optional<std::string> reason;
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {"running", {}, {}, {"Connect", "Pause"}, {"Resume", "Cancel", "Try now"}},
      {"provisioning", {}, {}, {"Cancel"}, {"Connect", "Pause", "Resume"}},
      {"paused", {}, {}, {"Resume"}, {"Connect", "Pause", "Try now"}},
      {"no_capacity", "2026-12-18T21:30:00Z", {}, {"Try now", "Stop trying"}, {"Resume"}},
      {"no_capacity", "2026-12-18T21:30:00Z", "quota", {"Resume", "At our limit"}, {"Try now"}},
      {"no_capacity", {}, {}, {"Resume"}, {"Try now"}},
      {"pending_payment", {}, {}, {}, {"Connect", "Pause", "Resume", "Cancel", "Try now"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.reason.value_or(""));
    auto view = machineView("gpu-1", c.status);
    view.waitUntil = c.waitUntil;
    view.machine.noCapacityReason = c.reason;
    auto host = show({MachineCardView{view, "w1"}});
    for (auto& t : c.shown) EXPECT_TRUE(shows(*host, t)) << t;
    for (auto& t : c.hidden) EXPECT_FALSE(shows(*host, t)) << t;
    EXPECT_TRUE((*host)->find(Query::label("More")));
  }
}

TEST_F(MachineCardPage, BusyMachineDisablesEveryActionAndShowsTheLoadingTitle) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  load();
  // The delay holds the pause request open long enough to see the busy card. With an instant
  // answer the Pausing title could be gone before the first check.
  h.usMachines.delay("pause", 300ms);
  auto host = show({MachineCardView{model->workspace("w1").machines.at(0), "w1"}});
  (*host)->click(Query::text("Pause"));
  host->settle();
  EXPECT_TRUE(shows(*host, "Pausing"));
  EXPECT_FALSE((*host)->find(Query::label("More"))->enabled);
  // The busy set empties when the request has been dealt with, so the fake's status is read after
  // this wait and not while the pause is still on its way.
  ASSERT_TRUE(h.drive([&] { return model->busy->empty(); }));
  host->settle();
  EXPECT_EQ(h.usMachines.status("w1", "gpu-1"), "paused");
}

TEST_F(MachineCardPage, DeleteAsksFirst) {
  h.usMachines.addMachine("w1", machine("gpu-1", "paused"));
  load();
  auto host = show({MachineCardView{model->workspace("w1").machines.at(0), "w1"}});
  (*host)->click(Query::label("More"));
  // The menu has to be laid out before Delete can be found, and the same goes for the dialog after
  // the next click, hence a settle after each.
  host->settle();
  (*host)->click(Query::text("Delete"));
  host->settle();
  ASSERT_TRUE(shows(*host, "Delete gpu-1?"));
  EXPECT_EQ(h.usMachines.events().size(), 1u);
}

// Each machine covers one rule. gpu-1 is held by someone else and gets the strip, gpu-2 is held by
// this very device, and gpu-3 is held from another device but is paused. If the status were
// ignored, gpu-3 would show the text about your other device.
TEST_F(MachineCardPage, HoldStripOnlyForARunningMachineHeldElsewhere) {
  auto held = machineView("gpu-1", "running");
  held.machine.activeSession = ActiveSession{"another-person", std::nullopt, "Ann Lee"};
  auto mine = machineView("gpu-2", "running");
  mine.machine.activeSession = ActiveSession{"this-device", std::nullopt, std::nullopt};
  auto paused = machineView("gpu-3", "paused");
  paused.machine.activeSession = ActiveSession{"d2", std::nullopt, std::nullopt};
  auto host = show({MachineCardView{held, "w1"}, MachineCardView{mine, "w1"}, MachineCardView{paused, "w1"}});
  EXPECT_TRUE(shows(*host, "In use by Ann"));
  // Exactly one blocked Connect is expected, so the hold on gpu-1 must not spill over to gpu-2,
  // whose own session leaves Connect usable.
  EXPECT_EQ((*host)->findAll(Query::label("Connect, unavailable")).size(), 1u);
  EXPECT_FALSE(shows(*host, "In use on your other device"));
}

TEST_F(MachineCardPage, PendingNoteReadsAsASentence) {
  h.usMachines.addMachine("w1", machine("gpu-1", "running"));
  load();
  // The pause request is made to time out, which leaves its outcome unknown and the model with a
  // pending note. The card is built from the model afterwards, because a copy taken before the
  // call would lack that note.
  h.timeOut.insert("/machines/gpu-1/pause");
  h.run(model->lifecycle(MachinesViewModel::Action::pause, "w1", "gpu-1"));
  auto host = show({MachineCardView{model->workspace("w1").machines.at(0), "w1"}});
  EXPECT_TRUE(shows(*host, "It is stopping — that takes a minute."));
}

TEST_F(MachineCardPage, SpecsShowTheSizeOrWhatIsKnown) {
  auto known = machineView("gpu-1", "paused");
  // Storage of 2047 GB is one short of 2 TB, and the card must cut it down to 1 TB rather than
  // round it up.
  known.machine.homeUsedGb = 2047;
  auto unknown = machineView("gpu-2", "paused");
  // A size that is not in the catalog is shown by its raw id, and a missing version becomes a
  // dash, so the specs keep their places.
  unknown.machine.sizeId = "mystery";
  unknown.machine.envVersion.reset();
  MachineCardView a{known, "w1"}, b{unknown, "w1"};
  a.catalog = catalog();
  b.catalog = catalog();
  auto host = show({a, b});
  for (auto t : {"Graphics 24G", "24 GB", "30 GB", "1 TB", "v3", "mystery", "—"})
    EXPECT_TRUE(shows(*host, t)) << t;
}

// The registry is filled by hand, under a key of workspace and machine name joined by a slash. It
// is declared before the host and therefore destroyed after it, which matters because the card
// holds a plain pointer to it.
TEST_F(MachineCardPage, TunnelStripsFollowTheRegistry) {
  AppTunnels tunnels(AppTunnels::Services{.main = h.main});
  tunnels.tunnels = std::map<std::string, std::vector<AppTunnel>>{
      {"w1/gpu-1",
       {AppTunnel{"jupyterlab", "JupyterLab", AppTunnel::Starting{}},
        AppTunnel{"unknown-app", "Mystery", AppTunnel::Failed{"no such application"}}}}};
  std::vector<std::string> reopened;
  MachineCardView card{machineView("gpu-1", "running"), "w1"};
  card.tunnels = &tunnels;
  card.onOpenApp = [&](const WorkstationApp& app) { reopened.push_back(app.id); };
  auto host = show({card});
  EXPECT_TRUE(shows(*host, "Starting JupyterLab"));
  EXPECT_TRUE(shows(*host, "Mystery could not be opened"));
  EXPECT_FALSE(shows(*host, "Keep Quarro running to stay connected."));
  (*host)->click(Query::text("Try again"));
  EXPECT_TRUE(reopened.empty());  // not an application the card offers
  host->settle();
  ASSERT_EQ(tunnels.tunnelsOf("w1", "gpu-1").size(), 2u);  // and nothing was launched for it
  EXPECT_TRUE(std::holds_alternative<AppTunnel::Failed>(tunnels.tunnelsOf("w1", "gpu-1")[1].phase));
  // Assigning a new map replaces both earlier entries, so the failed one disappears too. The page
  // was not built anew by the test; settling is enough for the card to pick up the change.
  tunnels.tunnels = std::map<std::string, std::vector<AppTunnel>>{
      {"w1/gpu-1",
       {AppTunnel{"jupyterlab", "JupyterLab", AppTunnel::Open{"http://localhost:8888/", "localhost:8888"}}}}};
  host->settle();
  EXPECT_TRUE(shows(*host, "Keep Quarro running to stay connected."));
  (*host)->click(Query::label("Close the connection"));
  host->settle();
  EXPECT_FALSE(shows(*host, "JupyterLab"));
}

// The pictures are for looking at: the one thing asserted is that each file could be written. Each
// run overwrites the files of the last, since the names depend on the appearance alone.
TEST_F(MachineCardPage, RendersEveryStateInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  auto now = h.clock.wallNow();
  // Times are offsets from the harness clock, which also drives the host, so the pictures do not
  // depend on the day of the run. 5400 seconds back is 90 minutes, or $3.75 at the gpu-24 price.
  auto stamp = [&](std::chrono::seconds offset) {
    return platform::foundation::FixedFormat::utcDate(now + offset, "yyyy-MM-dd'T'HH:mm:ss'Z'");
  };
  auto running = machineView("train-24g", "running");
  running.machine.runningSince = stamp(-std::chrono::seconds{5400});
  running.machine.activeSession = ActiveSession{"another-person", std::nullopt, "Ann Lee"};
  auto paused = machineView("render-box", "paused");
  paused.envState = "stale";
  auto starting = machineView("fresh-large", "provisioning");
  starting.machine.sizeId = "large";
  auto waiting = machineView("big-one", "no_capacity");
  waiting.machine.nextAttemptAt = stamp(std::chrono::seconds{95});
  waiting.waitUntil = stamp(std::chrono::seconds{3600});
  std::vector<MachineCardView> cards;
  for (auto& v : {running, paused, starting, waiting}) {
    MachineCardView c{v, "w1"};
    c.catalog = catalog();
    c.currentEnv = 4;
    cards.push_back(c);
  }
  // Index 0 is the running machine because the loop above keeps the order of its list; reordering
  // that list would put the job on another card.
  cards[0].unfinishedJobs = 1;
  cards[0].runningJob = Job{.command = "python train.py --epochs 3", .runningSeconds = 1800};
  for (auto [look, suffix] : {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    auto host = show(cards, look);
    EXPECT_TRUE((*host)->writePng((folder / (std::string("machines-cards-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app::machines_testing
