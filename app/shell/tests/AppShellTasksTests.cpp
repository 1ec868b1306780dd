// What the main window loads when it opens and when it comes back to the front, what each new workspace list
// sets in motion, the pages reachable without an organization, the screen reports, and the stop.
#include <gtest/gtest.h>

#include <algorithm>

#include "quarro/platform/foundation/NotificationCenter.hpp"

#include "shell/tests/ShellTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace shell_testing;
using namespace std::chrono_literals;
using Opt = std::optional<std::string>;
using VS = WorkstationsViewModel::ViewState;
using platform::ui::ScenePhase;

// Makes one entry of the list answer the fake server gives. The org key is left out altogether
// when no organization is passed, so workspace("w2") carries only id, name and status.
Doc workspace(std::string id, std::string status = "running", Doc org = nullptr) {
  Doc w = {{"id", id}, {"name", "Name " + id}, {"status", status}};
  if (!org.is_null()) w["org"] = org;
  return w;
}

// Each test sets up the fakes first, then builds a shell with make(), whose two file-provider
// callbacks write to `files` instead of touching real domains. Follow-up work runs only when a
// test calls turn() or h.drive(), so a check made before either of them sees the state before the
// shell has reacted.
class AppShellTasks : public ::testing::Test {
 protected:
  ShellHarness h;
  // Must stay below `h`: members are built in the order they are declared, and this one takes
  // h.us.
  testing::FakeOrgs fakeOrgs{h.us};
  std::vector<std::string> files;  // what the file-provider domains were told

  // The callbacks capture the fixture, so they may run only while it lives. Answers and delays
  // that the first load should meet have to be set before the shell starts.
  std::shared_ptr<AppShell> make(AppTab tab = AppTab::workspace) {
    auto services = h.services();
    services.reconcileFiles = [this](const std::vector<WorkstationCardData>& cards, auto) {
      std::string line = "reconcile";
      // The ids are joined in card order, so cards w1 and w2 give "reconcile w1 w2" and a
      // comparison also pins their order.
      for (const auto& c : cards) line += " " + c.id;
      files.push_back(line);
    };
    services.removeAllFiles = [this] { files.push_back("remove all"); };
    return std::make_shared<AppShell>(h.shellSession, tab, services);
  }
  int count(const std::string& method, const std::string& path) { return h.count(h.us, method, path); }
  // A read of w1's machines came after the last read of the workspace list.
  bool machinesAfterList() {
    // Only the last index of each read counts, and -1 stands for none. With the list read at 3 and
    // the machines at 5 the result is true; another list read at 7 makes it false until the
    // machines are read once more.
    auto requests = h.us.requests();
    int list = -1, machines = -1;
    for (int i = 0; i < static_cast<int>(requests.size()); ++i) {
      if (requests[i].method != "GET") continue;
      if (requests[i].path == "/v1/workstations") list = i;
      if (requests[i].path == "/v1/workspaces/w1/machines") machines = i;
    }
    return list >= 0 && machines > list;
  }
  // Starts the shell and lets its first load end, so the models hold what the fakes had.
  void startLoaded(AppShell& shell) {
    // Waits for both lists, since they load separately and either may be last. A failed ASSERT
    // leaves only this helper, so the calling test goes on with the failure recorded.
    shell.start();
    ASSERT_TRUE(
        h.drive([&] { return !shell.orgs().listState->isNotLoaded() && !shell.model().state->isLoading(); }));
    turn();
  }
  // Runs the shell's follow-up of model changes.
  void turn() {
    // One poll may queue work for the next, hence a few of them in a row. This does not wait for
    // an answer from the fake server; h.drive is for that.
    for (int i = 0; i < 5; ++i) h.main.poll();
  }
};

TEST_F(AppShellTasks, FirstLoadReadsOrganizationsAndWorkspacesThenTheListedWorkspacesMachines) {
  fakeOrgs.addOrg({{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}});
  h.list(
      {workspace("w1", "running", {{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}}), workspace("w2")});
  // Holding back the organizations makes the workspace list arrive first, which opens the gap in
  // which the checks below can show that no machine is read yet.
  fakeOrgs.delay("GET", "/v1/orgs", 400ms);
  auto shell = make();
  shell->start();
  ASSERT_TRUE(h.drive([&] { return WorkstationsViewModel::cardsOf(*shell->model().state) != nullptr; }));
  // The workspaces are in, the organizations not yet: no machine is read before both lists are.
  EXPECT_TRUE(shell->orgs().listState->isNotLoaded());
  EXPECT_EQ(count("GET", "/v1/workspaces/w1/machines"), 0);
  // From here the held answer comes in, and it alone should set off the machine reads for both
  // workspaces, including w2, which has no organization.
  ASSERT_TRUE(h.drive([&] {
    return count("GET", "/v1/workspaces/w1/machines") > 0 && count("GET", "/v1/workspaces/w2/machines") > 0;
  }));
  EXPECT_FALSE(shell->orgs().listState->isNotLoaded());
  // Still one read: w1 belongs to org-a, which the first load brought, so its card gives no reason
  // to load the organizations again.
  EXPECT_EQ(count("GET", "/v1/orgs"), 1);
  EXPECT_TRUE(shell->orgs().onAccessChanged);
  // The list made w1 the chosen workspace and kept the file-provider domains in step.
  turn();
  EXPECT_EQ(*shell->workspaceId, Opt("w1"));
  EXPECT_EQ(files, std::vector<std::string>{"reconcile w1 w2"});
  shell->stop();
}

TEST_F(AppShellTasks, SignedOutTheFirstLoadAndTheFrontRefreshDoNothing) {
  // Set before start(), because the first load is what has to find the session signed out.
  h.shellSession->signedIn = false;
  auto shell = make();
  shell->start();
  // Time passes and the queue is run, so that delayed work would have come due before the counts
  // are checked for zero.
  h.clock.advance(1s);
  turn();
  // The return value tells whether a refresh began. A first activation would begin one with a
  // session, so false here is due to being signed out.
  EXPECT_FALSE(shell->scenePhaseChanged(ScenePhase::active));
  h.clock.advance(1s);
  EXPECT_EQ(count("GET", "/v1/orgs"), 0);
  EXPECT_EQ(count("GET", "/v1/workstations"), 0);
  shell->stop();
}

TEST_F(AppShellTasks, ComingToTheFrontMoreThanTenSecondsAfterTheLastRefreshReloadsEverythingInTurn) {
  h.list({workspace("w1")});
  // start() is not called, so the requests counted below come from scenePhaseChanged alone.
  auto shell = make();
  struct Step {
    const char* what;
    // Time added since the step before, not since the start. The steps share one shell and one
    // clock, so adding, removing or moving one changes what the later ones test.
    platform::dispatch::Clock::Duration after;
    ScenePhase phase;
    bool refreshes;
  };
  std::vector<Step> steps{
      {"the first time it always refreshes", 0s, ScenePhase::active, true},
      {"ten seconds exactly do not", 10s, ScenePhase::active, false},
      {"going to the background does not", 5s, ScenePhase::background, false},
      {"inactive does not", 0s, ScenePhase::inactive, false},
      {"ten and a half seconds after the last refresh do", 500ms, ScenePhase::active, true},
      {"right after, not again", 1s, ScenePhase::active, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    h.clock.advance(step.after);
    // Counts are taken before the phase changes, as earlier steps have left requests of their own
    // in the record.
    int orgsBefore = count("GET", "/v1/orgs"), listBefore = count("GET", "/v1/workstations");
    // With the organizations' answer held for 300ms, their request can be seen while the count of
    // workspace reads has not moved, which proves the order.
    fakeOrgs.delay("GET", "/v1/orgs", 300ms);
    EXPECT_EQ(shell->scenePhaseChanged(step.phase), step.refreshes);
    if (step.refreshes) {
      // Organizations first (their answer held back), then the workspaces, then their machines.
      ASSERT_TRUE(h.drive([&] { return count("GET", "/v1/orgs") > orgsBefore; }));
      EXPECT_EQ(count("GET", "/v1/workstations"), listBefore);
      ASSERT_TRUE(h.drive([&] { return count("GET", "/v1/workstations") > listBefore; }));
      // A machine read left from an earlier refresh cannot satisfy this, since it lies before the
      // newest list read in the record.
      ASSERT_TRUE(h.drive([&] { return machinesAfterList(); }));
    } else {
      // No refresh was started, so there is nothing to drive for; running the queue is enough to
      // bring out a request made by mistake.
      turn();
      EXPECT_EQ(count("GET", "/v1/orgs"), orgsBefore);
    }
  }
}

// The steps build on one another: the choice, the card last shown and the deleted ids left by one
// are the starting point of the next.
TEST_F(AppShellTasks, EachListStateKeepsDomainsChoiceAndVanishedCheckInStep) {
  auto shell = make();
  startLoaded(*shell);
  auto acme = WorkspaceOrgRef{"org-a", "Acme", OrgRole::member};
  // Acme is put in by hand so that the cards below belong to a known organization in which the
  // user is only a member.
  shell->orgs().orgs = {org("org-a", "Acme", OrgRole::member)};
  shell->orgs().noOrganization = false;
  turn();
  // Drops whatever the first load recorded, so the next comparison can be exact.
  files.clear();

  setCards(*shell, {card("w1", "One", WorkstationStatus::running, acme),
                    card("w2", "Two", WorkstationStatus::running, acme)});
  turn();
  EXPECT_EQ(files, std::vector<std::string>{"reconcile w1 w2"});
  EXPECT_EQ(*shell->workspaceId, Opt("w1"));
  // Choosing the second card matters: the steps after this could not tell a kept choice from a
  // fresh pick of the first card if w1 were still chosen.
  shell->selectWorkspace("w2");
  turn();
  ASSERT_TRUE(shell->lastShown);
  EXPECT_EQ(shell->lastShown->id, "w2");

  // Loading and a failure change nothing.
  shell->model().state = VS::failed(WorkstationsViewModel::Error{"Couldn't load workspaces."});
  turn();
  // Still the one line from the loaded list: a failed load says nothing about which workspaces
  // exist, so the domains must not be touched.
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(*shell->workspaceId, Opt("w2"));

  // An expired session removes every domain and nothing else.
  shell->model().state = VS::failed(WorkstationsViewModel::SessionExpired{"Session expired."});
  turn();
  EXPECT_EQ(files.back(), "remove all");
  EXPECT_EQ(*shell->workspaceId, Opt("w2"));
  EXPECT_FALSE(*shell->accessLost);

  // The chosen workspace stays while listed.
  setCards(*shell, {card("w2", "Two", WorkstationStatus::running, acme),
                    card("w3", "Three", WorkstationStatus::running, acme)});
  turn();
  EXPECT_EQ(*shell->workspaceId, Opt("w2"));

  // The user deleted w2 here: no access-lost page, the first card is chosen.
  shell->model().deletedIDs.insert("w2");
  setCards(*shell, {card("w3", "Three", WorkstationStatus::running, acme)});
  turn();
  EXPECT_EQ(*shell->workspaceId, Opt("w3"));
  int orgsRead = count("GET", "/v1/orgs");
  // The predicate is never true, so this runs its full 200ms and gives an unwanted access check
  // time to show itself.
  h.drive([] { return false; }, 200ms);
  EXPECT_FALSE(*shell->accessLost);
  EXPECT_EQ(count("GET", "/v1/orgs"), orgsRead);

  // An empty list: no workspace chosen, the domains left alone, and w3 (a member's) is checked and lost.
  fakeOrgs.addOrg({{"id", "org-a"}, {"name", "Acme"}, {"role", "member"}});
  auto before = files.size();
  setCards(*shell, {});
  turn();
  // This asks whether the optional is empty, not whether the id is an empty string.
  EXPECT_FALSE(*shell->workspaceId);
  EXPECT_EQ(files.size(), before);
  ASSERT_TRUE(h.drive([&] { return shell->accessLost->has_value(); }));
  // The list is empty by now, so both names have to come from what the shell remembered of the
  // card it showed before.
  EXPECT_EQ(*shell->accessLost, (AccessLost{"Three", "Acme"}));
  shell->stop();
}

TEST_F(AppShellTasks, ACardOfAnUnknownOrganizationReloadsOrganizationsOnceAndOnlyOnceTheyLoaded) {
  // Keeps the organizations unloaded while the first unknown card is put in, the state in which no
  // reload may follow.
  fakeOrgs.delay("GET", "/v1/orgs", 300ms);
  auto shell = make();
  shell->start();
  ASSERT_TRUE(h.drive([&] { return !shell->model().state->isLoading(); }));
  auto other = WorkspaceOrgRef{"org-new", "New", OrgRole::owner};
  // Before the organizations loaded: no reload.
  ASSERT_TRUE(shell->orgs().listState->isNotLoaded());
  // org-new is unknown simply because no organization has arrived yet, which is no reason to ask
  // twice.
  setCards(*shell, {card("w1", "One", WorkstationStatus::running, other)});
  turn();
  ASSERT_TRUE(h.drive([&] { return !shell->orgs().listState->isNotLoaded(); }));
  turn();
  int first = count("GET", "/v1/orgs");  // the first load's own
  EXPECT_EQ(first, 1);
  // Two unknown organizations in one list, org-new and org-x, must still cost a single reload: the
  // count goes from 1 to 2, not to 3.
  setCards(*shell,
           {card("w1", "One", WorkstationStatus::running, other),
            card("w2", "Two", WorkstationStatus::running, WorkspaceOrgRef{"org-x", "X", OrgRole::owner})});
  turn();
  ASSERT_TRUE(h.drive([&] { return count("GET", "/v1/orgs") == first + 1; }));
  // The count was already right, so this wait is there to catch a second reload that comes late.
  h.drive([] { return false; }, 200ms);
  EXPECT_EQ(count("GET", "/v1/orgs"), first + 1);
  shell->stop();
}

TEST_F(AppShellTasks, ANewWorkspaceIsChosenWithItsOrganization) {
  auto shell = make();
  startLoaded(*shell);
  shell->orgs().orgs = {org("org-a", "Acme"), org("org-b", "Beta")};
  shell->orgs().noOrganization = false;
  // Starting from org-a makes the move to org-b visible when the new workspace is chosen.
  shell->orgs().setSelectedOrgId("org-a");
  setCards(*shell, {card("w1", "One", WorkstationStatus::running, ref("org-a", "Acme")),
                    card("w-new", "New", WorkstationStatus::provisioning, ref("org-b", "Beta"))});
  // The list is followed first, which settles the choice before the created id arrives and has to
  // override it.
  turn();
  // w-new is neither the first card nor running yet, so only having just been created can make it
  // the choice.
  shell->model().lastCreatedID = "w-new";
  turn();
  EXPECT_EQ(*shell->workspaceId, Opt("w-new"));
  EXPECT_EQ(shell->orgs().selectedOrgId(), Opt("org-b"));
  EXPECT_EQ(shell->active()->id, "w-new");
  shell->stop();
}

TEST_F(AppShellTasks, WithoutAnOrganizationOnlyTheWorkspaceAndSettingsPagesStay) {
  fakeOrgs.addOrg({{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}});
  auto shell = make(AppTab::machines);
  startLoaded(*shell);
  EXPECT_EQ(*shell->selection, AppTab::machines);
  // Only the flag changes and the selection is left alone, so the move away from machines is the
  // shell's own doing.
  shell->orgs().noOrganization = true;
  turn();
  EXPECT_EQ(*shell->selection, AppTab::workspace);
  for (auto [tab, stays] : std::vector<std::pair<AppTab, AppTab>>{{AppTab::billing, AppTab::workspace},
                                                                  {AppTab::people, AppTab::workspace},
                                                                  {AppTab::jobs, AppTab::workspace},
                                                                  {AppTab::settings, AppTab::settings}}) {
    // Assigned directly, as a click would be, and corrected in the follow-up: billing becomes
    // workspace after the turn, while settings is left as it is.
    shell->selection = tab;
    turn();
    EXPECT_EQ(*shell->selection, stays) << rawValue(tab);
  }
  // With an organization again every page stays.
  shell->orgs().noOrganization = false;
  // Flag and page are both set before the turn, so the follow-up sees them together. With the flag
  // still up, billing would be sent back as above.
  shell->selection = AppTab::billing;
  turn();
  EXPECT_EQ(*shell->selection, AppTab::billing);
  shell->stop();
}

TEST_F(AppShellTasks, ScreensAreReportedOncePerChangeAndNotWhileLoading) {
  struct Case {
    AppTab tab;
    VS state;
    Opt screen;
  };
  auto loaded = VS{VS::Loaded{{card("w1")}}};
  // The list state matters only to the workspace pages: no screen while loading, "no_workspace"
  // for a loaded but empty list. Billing, people, referrals and settings report their own name in
  // any state, and a failed list still counts as the page itself.
  std::vector<Case> cases{
      {AppTab::workspace, VS{VS::Loading{}}, {}},
      {AppTab::workspace, loaded, "workspace"},
      {AppTab::snapshots, VS::failed(WorkstationsViewModel::Error{"x"}), "snapshots"},
      {AppTab::files, VS::failed(WorkstationsViewModel::SessionExpired{"x"}), "files"},
      {AppTab::jobs, VS::loaded({}), "no_workspace"},
      {AppTab::machines, VS::loaded({}), "no_workspace"},
      {AppTab::billing, VS{VS::Loading{}}, "billing"},
      {AppTab::people, VS::loaded({}), "people"},
      {AppTab::referrals, loaded, "referrals"},
      {AppTab::settings, VS::failed(WorkstationsViewModel::Error{"x"}), "settings"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppShell::analyticsScreen(c.tab, c.state), c.screen) << rawValue(c.tab);

  fakeOrgs.addOrg({{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}});
  h.list({workspace("w1")});
  auto shell = make(AppTab::jobs);
  shell->start();  // loading: nothing yet
  EXPECT_TRUE(h.events.empty());
  ASSERT_TRUE(h.drive([&] { return WorkstationsViewModel::cardsOf(*shell->model().state) != nullptr; }));
  turn();
  shell->selection = AppTab::files;
  turn();
  // Going back to loading must not report anything, and neither must the tab change made during
  // it; the jobs screen is reported only once cards are back.
  shell->model().state = VS{VS::Loading{}};
  turn();
  shell->selection = AppTab::jobs;
  turn();
  setCards(*shell, {card("w1")});
  turn();
  // Jobs appears twice because files was reported in between.
  EXPECT_EQ(h.events,
            (std::vector<std::string>{"screen_open jobs", "screen_open files", "screen_open jobs"}));
  shell->stop();
}

TEST_F(AppShellTasks, TheNoOrganizationNoticeReloadsOrganizationsOnlyWhileSignedInAndBounded) {
  auto shell = make();
  shell->start();
  h.drive([&] { return !shell->orgs().listState->isNotLoaded(); });
  int before = count("GET", "/v1/orgs");
  // The notice travels through the process-wide center, and its handler runs on the shared main
  // executor rather than the harness's own, so that one has to be polled too. The 150ms then let a
  // reload reach the fake server.
  auto post = [&] {
    platform::foundation::NotificationCenter::defaultCenter().post(quarroNoOrganization);
    for (int i = 0; i < 5; ++i) platform::dispatch::MainExecutor::shared().poll();
    h.drive([] { return false; }, 150ms);
  };
  // Eleven seconds get past the limit that keeps organization reloads apart.
  h.clock.advance(11s);
  post();
  EXPECT_EQ(count("GET", "/v1/orgs"), before + 1);
  // A second notice right after (a reply that says "no organization" again) does not reload again.
  post();
  EXPECT_EQ(count("GET", "/v1/orgs"), before + 1);
  h.shellSession->signedIn = false;
  // The clock is moved on again so that the limit cannot be what holds the reload back; only the
  // ended session can.
  h.clock.advance(11s);
  post();
  EXPECT_EQ(count("GET", "/v1/orgs"), before + 1);
  shell->stop();
}

TEST_F(AppShellTasks, StoppingEndsTheWatchesAndPolls) {
  // A workspace still being provisioned keeps the shell busy, which gives stop() something to end.
  h.list({workspace("w1", "provisioning")});
  auto shell = make();
  shell->start();
  // Waits until polling has truly begun; otherwise the checks after the stop would pass without
  // proving anything.
  ASSERT_TRUE(h.drive([&] { return shell->machines().polling(); }));
  EXPECT_TRUE(shell->model().listWatch);
  shell->stop();
  EXPECT_FALSE(shell->model().listWatch);
  EXPECT_TRUE(shell->model().stageWatches.empty());
  EXPECT_FALSE(shell->machines().polling());
  // Changes after the stop are no longer followed.
  files.clear();
  // The shell object is still alive here, so a missing "reconcile w9" is due to stop() and not to
  // the shell being gone.
  setCards(*shell, {card("w9")});
  turn();
  EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace quarro::app
