// The jobs page against the fake orchestrator: filters and their counts, the list's rows and stop control,
// the run sheet's enabling and submission; and its pictures in light and dark for looking at.
#include <filesystem>

#include <gtest/gtest.h>

#include "design/Palette.hpp"
#include "jobs/JobsScreen.hpp"
#include "machines/tests/MachinesTestSupport.hpp"
#include "machines/tests/StaticWorkspaceListing.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app::machines_testing {
namespace {

using namespace platform::ui;
using Filter = JobsScreen::Filter;

// The text alone can match more than the button, so the role decides, and each button counts once.
std::vector<NodeInfo> stopButtons(WindowHost& w) {
  std::vector<NodeInfo> out;
  for (auto& n : w.findAll(Query::text("Stop")))
    if (n.role == "button") out.push_back(n);
  return out;
}

// Takes the document by value, so the fields are added to a copy and the caller's job stays as it
// was.
Doc with(Doc d, const Doc& extra) {
  d.update(extra);
  return d;
}

// Each status falls under exactly one of the three filters, so their counts add up to the count of
// all. The comparison is exact: "Failed" with a capital is an unknown status and counts as
// running, as do "paused" and the empty one.
TEST(JobsScreen, FiltersSortJobsByStatusUnknownOnesAsRunning) {
  struct Case {
    std::string status;
    bool running, failed, finished;
  };
  const Case cases[] = {{"queued", true, false, false},    {"running", true, false, false},
                        {"succeeded", false, false, true}, {"canceled", false, false, true},
                        {"failed", false, true, false},    {"paused", true, false, false},
                        {"Failed", true, false, false},    {"", true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Job j{.status = c.status};
    EXPECT_TRUE(JobsScreen::matches(Filter::all, j));
    EXPECT_EQ(JobsScreen::matches(Filter::running, j), c.running);
    EXPECT_EQ(JobsScreen::matches(Filter::failed, j), c.failed);
    EXPECT_EQ(JobsScreen::matches(Filter::finished, j), c.finished);
  }
  // Filter names are matched exactly too, and an unknown name gives no filter rather than a
  // default.
  EXPECT_EQ(JobsScreen::filterFrom("finished"), Filter::finished);
  EXPECT_FALSE(JobsScreen::filterFrom("Finished"));
}

class JobsPage : public MachinesModelTest {
 protected:
  StaticWorkspaceListing listing;

  // Fills the fake so that the chips read 5, 2, 1 and 2: j1 and the unknown "paused" j4 count as
  // running, j2 as failed, j3 and j5 as finished. The 3725 seconds of j1 are an hour, two minutes
  // and five seconds, shown as "1h 2m".
  void seed() {
    h.usMachines.addMachine("w1", machine("gpu-1", "running"));
    h.usMachines.addMachine("w1", machine("gpu-2", "RUNNING"));
    h.usMachines.addJob("w1", job("j1", "gpu-1", "running", 3725));
    h.usMachines.addJob("w1", with(job("j2", "gpu-1", "failed", 90), {{"exit_code", 2}}));
    h.usMachines.addJob("w1", job("j3", "gpu-2", "canceled", 30));
    h.usMachines.addJob("w1", job("j4", "gpu-2", "paused", 0));
    h.usMachines.addJob("w1",
                        with(job("j5", "gpu-1", "succeeded", 7300), {{"command", "python eval.py --all"}}));
    listing.cards =
        std::vector<WorkspaceListing::Card>{{"w1", std::nullopt, "Render farm", false, std::nullopt}};
    // Comes last, because the model can only read what the fake and the listing already hold.
    load();
  }

  std::unique_ptr<HeadlessHost> host(std::optional<std::string> id = "w1",
                                     Appearance look = Appearance::light) {
    // The id is captured by value because the window rebuilds the page long after this function
    // has returned.
    auto page = [this, id] {
      return View(JobsScreen{h.session, &listing, model.get(), id, h.main}).modifier(paletteTheme());
    };
    auto out = std::make_unique<HeadlessHost>(h.main, h.clock, page, Size{1280, 800}, look);
    (*out).settle();
    return out;
  }
};

// The chips count all jobs whatever filter is chosen, so "All 5" has to remain after the list has
// been narrowed to the failed job.
TEST_F(JobsPage, ChipsCountEveryJobAndTheChosenOneFiltersTheList) {
  seed();
  auto page = host();
  auto& w = (*page).window();
  for (const char* chip : {"All 5", "Running 2", "Failed 1", "Finished 2"})
    EXPECT_TRUE(w.find(Query::text(chip))) << chip;
  EXPECT_TRUE(w.find(Query::text("Failed · exit 2")));
  EXPECT_TRUE(w.find(Query::text("1h 2m")));
  // Stop on the running and the unknown job only.
  EXPECT_EQ(stopButtons(w).size(), 2u);
  w.click(Query::text("Failed 1"));
  (*page).settle();
  EXPECT_TRUE(w.find(Query::text("Failed · exit 2")));
  EXPECT_FALSE(w.find(Query::text("Running")));
  EXPECT_TRUE(w.find(Query::text("All 5")));
  w.click(Query::text("Finished 2"));
  (*page).settle();
  EXPECT_TRUE(w.find(Query::text("Canceled")));
  EXPECT_TRUE(w.find(Query::text("Finished")));
  EXPECT_FALSE(w.find(Query::text("Failed · exit 2")));
}

// The 200 ms delay holds the cancel open long enough to look at the page. Of the two stop buttons
// only the pressed one is disabled; once the cancel is through, its job is no longer running and
// its button goes away.
TEST_F(JobsPage, StopDisablesWhileTheCancelRunsThenFollowsTheNewStatus) {
  seed();
  h.usMachines.delay("cancel", 200ms);
  auto page = host();
  auto& w = (*page).window();
  EXPECT_TRUE(w.click(Query::text("Stop")));
  (*page).settle();
  ASSERT_EQ(model->cancelling->size(), 1u);
  auto buttons = stopButtons(w);
  EXPECT_EQ(std::ranges::count(buttons, false, &NodeInfo::enabled), 1);
  ASSERT_TRUE(h.drive([&] { return model->cancelling->empty(); }));
  (*page).settle();
  EXPECT_EQ(stopButtons(w).size(), 1u);
}

// Three ways to have no workspace: no id, an id that is not in the list, and a list that has not
// loaded.
TEST_F(JobsPage, WithoutAWorkspaceShowsTheNotice) {
  seed();
  for (auto [id, loaded] :
       {std::pair<std::optional<std::string>, bool>{std::nullopt, true}, {"w9", true}, {"w1", false}}) {
    // This changes the listing shared by all rounds, so the case that needs it has to stay the
    // last.
    if (!loaded) listing.cards = std::nullopt;
    auto page = host(id);
    EXPECT_TRUE((*page)->find(Query::text("No workspace yet")));
    EXPECT_FALSE((*page)->find(Query::text("Run a job")));
  }
}

// The machine's status is "Running" with a capital, which does not count as running, so the button
// is shown but disabled. With no jobs added, the page also shows its hint.
TEST_F(JobsPage, RunIsOfferedOnlyWithARunningMachine) {
  h.usMachines.addMachine("w1", machine("gpu-1", "Running"));
  listing.cards =
      std::vector<WorkspaceListing::Card>{{"w1", std::nullopt, "Render farm", false, std::nullopt}};
  load();
  auto page = host();
  auto run = (*page)->find(Query::text("Run a job"));
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->enabled);
  EXPECT_TRUE(
      (*page)->find(Query::text("Nothing has run here yet. quarro run submits a command to a machine.")));
}

// A run needs a command that is not blank, a machine and no run already under way. Carriage
// returns and line breaks count as blank, so " \r\n\t\n " is refused, while "\n gpu-status \n" is
// accepted because something is left after trimming.
TEST(RunJobView, RunIsOfferedOnlyForWhatWouldBeSent) {
  struct Case {
    const char* command;
    const char* machine;
    bool busy;
    bool enabled;
  };
  const Case cases[] = {{"", "gpu-1", false, false},
                        {"  \t ", "gpu-1", false, false},
                        {"\n\n", "gpu-1", false, false},
                        {" \r\n\t\n ", "gpu-1", false, false},
                        {"\n gpu-status \n", "gpu-1", false, true},
                        {"gpu-status", "", false, false},
                        {"gpu-status", "gpu-1", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.command)));
    EXPECT_EQ(RunJobView::canRun(c.command, c.machine, c.busy), c.enabled);
  }
}

// The field ends up holding "   gpu-status  ", typed in two parts. The first part alone leaves Run
// disabled, and the event shows the command without the spaces around it.
TEST_F(JobsPage, RunSheetSendsTheTrimmedCommandAndClosesOnSuccess) {
  seed();
  auto page = host();
  auto& w = (*page).window();
  w.click(Query::text("Run a job"));
  (*page).settle();
  ASSERT_TRUE(w.find(Query::text("Command")));
  EXPECT_FALSE(w.find(Query::text("Run"))->enabled);
  w.click(Query::role("textField"));
  w.typeText("   ");
  (*page).settle();
  EXPECT_FALSE(w.find(Query::text("Run"))->enabled);
  w.typeText("gpu-status  ");
  (*page).settle();
  ASSERT_TRUE(w.find(Query::text("Run"))->enabled);
  w.click(Query::text("Run"));
  // The sheet closes only after the answer has come back, so the window is redrawn inside the
  // condition until its Command heading is gone.
  ASSERT_TRUE(h.drive([&] {
    (*page).settle();
    return !w.find(Query::text("Command"));
  }));
  auto events = h.usMachines.events();
  EXPECT_NE(std::ranges::find(events, "submit w1 gpu-1 gpu-status"), events.end());
  // Reopened: the command is gone, the first running machine chosen.
  w.click(Query::text("Run a job"));
  (*page).settle();
  EXPECT_TRUE(w.find(Query::text("Run")));
  // Run is disabled again although a machine is chosen, which means that the old command was not
  // kept.
  EXPECT_FALSE(w.find(Query::text("Run"))->enabled);
}

// A command is typed first, so the sheet is ready to run and the missing submit event comes from
// Escape, not from an empty field.
TEST_F(JobsPage, EscapeClosesTheRunSheetWithoutRunning) {
  seed();
  auto page = host();
  auto& w = (*page).window();
  w.click(Query::text("Run a job"));
  (*page).settle();
  w.click(Query::role("textField"));
  w.typeText("gpu-status");
  (*page).settle();
  ASSERT_TRUE(w.find(Query::text("Command")));
  w.pressKey(Key::escape);
  (*page).settle();
  EXPECT_FALSE(w.find(Query::text("Command")));
  auto events = h.usMachines.events();
  EXPECT_EQ(std::ranges::find(events, "submit w1 gpu-1 gpu-status"), events.end());
}

// A refused run must not cost the user the sheet. The server's "machine is not ready" is shown as
// a sentence, with a capital and a full stop.
TEST_F(JobsPage, FailedRunKeepsTheSheetWithTheNote) {
  seed();
  h.usMachines.refuse("submit", 400, R"({"error":"machine is not ready"})");
  auto page = host();
  auto& w = (*page).window();
  w.click(Query::text("Run a job"));
  (*page).settle();
  w.click(Query::role("textField"));
  w.typeText("ls");
  (*page).settle();
  w.click(Query::text("Run"));
  ASSERT_TRUE(h.drive([&] {
    (*page).settle();
    return w.find(Query::text("Machine is not ready.")).has_value();
  }));
  EXPECT_TRUE(w.find(Query::text("Command")));
}

// Each look gets its own window but shares the model. The page is written first and the sheet
// second, because opening the sheet changes what the same window shows.
TEST_F(JobsPage, RendersInLightAndDark) {
  seed();
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (auto [look, suffix] : {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    auto page = host("w1", look);
    EXPECT_TRUE((*page)->writePng((folder / (std::string("jobs-page-") + suffix + ".png")).string()));
    (*page)->click(Query::text("Run a job"));
    (*page).settle();
    (*page)->click(Query::role("textField"));
    (*page)->typeText("python train.py --epochs 3");
    (*page).settle();
    // The command typed before this fills the field, so the picture shows the sheet in use and not
    // empty.
    EXPECT_TRUE((*page)->writePng((folder / (std::string("jobs-run-sheet-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app::machines_testing
