// What the main window draws: the page of the chosen tab or the organization state standing in for it, the
// sidebar's inputs, and the new-organization dialog over everything.
#include <gtest/gtest.h>

#include <thread>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "shell/SessionTasks.hpp"
#include "shell/tests/ShellTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace shell_testing;
using namespace platform::ui;
using namespace std::chrono_literals;
using VS = WorkstationsViewModel::ViewState;

// Checks the choice of screen straight from the models' state, with no server answer and no
// drawing. Every case is tried on every tab, with one expected screen for the workspace pages, one
// for the organization pages and one for settings.
TEST(AppShellView, ThePageAreaFollowsOrganizationAccessAndSharing) {
  ShellHarness h;
  auto shell = h.make();
  auto member = WorkspaceOrgRef{"org-a", "Acme", OrgRole::member};
  struct Case {
    const char* what;
    bool noOrganization;
    bool lost;
    OrgRole role;
    VS state;
    // The order of precedence the table pins for these pages is no organization, then access lost,
    // then nothing shared, then the page itself.
    ShellScreen workspacePages;  // workspace, machines, snapshots, jobs, files
    ShellScreen orgPages;        // billing, people, referrals
    ShellScreen settings;
  };
  auto loaded = VS{VS::Loaded{{card("w1", "Lab", WorkstationStatus::running, member)}}};
  // The list is loaded and not empty, yet its only card belongs to org-z while org-a is selected.
  // This shows that "nothing shared" is judged per organization and not by the length of the list.
  auto loadedElsewhere = VS{VS::Loaded{
      {card("w9", "Other", WorkstationStatus::running, WorkspaceOrgRef{"org-z", "Zed", OrgRole::owner})}}};
  // The first row also sets access lost, so it proves that the missing organization wins and not
  // merely that it is shown.
  std::vector<Case> cases{
      {"no organization wins everywhere but settings", true, true, OrgRole::member, loaded,
       ShellScreen::noOrganization, ShellScreen::noOrganization, ShellScreen::page},
      {"access lost stands in for the workspace pages", false, true, OrgRole::member, loaded,
       ShellScreen::accessLost, ShellScreen::page, ShellScreen::page},
      {"a member with nothing shared, list loaded", false, false, OrgRole::member, loadedElsewhere,
       ShellScreen::nothingShared, ShellScreen::page, ShellScreen::page},
      {"a member with nothing shared, list empty", false, false, OrgRole::member, VS::loaded({}),
       ShellScreen::nothingShared, ShellScreen::page, ShellScreen::page},
      {"a member while the list loads sees the page", false, false, OrgRole::member, VS{VS::Loading{}},
       ShellScreen::page, ShellScreen::page, ShellScreen::page},
      {"a member when the list failed sees the page", false, false, OrgRole::member,
       VS::failed(WorkstationsViewModel::Error{"x"}), ShellScreen::page, ShellScreen::page,
       ShellScreen::page},
      {"an owner without workspaces sees the page", false, false, OrgRole::owner, VS::loaded({}),
       ShellScreen::page, ShellScreen::page, ShellScreen::page},
      {"a member with a workspace sees the page", false, false, OrgRole::member, loaded, ShellScreen::page,
       ShellScreen::page, ShellScreen::page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One shell serves all cases, so each round sets every input again. An access-lost value left
    // from the row before, for instance, would decide the next one.
    shell->orgs().orgs = {org("org-a", "Acme", c.role)};
    shell->orgs().setSelectedOrgId("org-a");
    shell->orgs().noOrganization = c.noOrganization;
    shell->accessLost = c.lost ? std::optional<AccessLost>(AccessLost{"Lab", "Acme"}) : std::nullopt;
    shell->model().state = c.state;
    for (auto tab : allAppTabs) {
      // Settings is picked out first, so a row's settings column holds no matter how
      // isWorkspacePage would sort that tab.
      auto expected = tab == AppTab::settings ? c.settings
                      : isWorkspacePage(tab)  ? c.workspacePages
                                              : c.orgPages;
      EXPECT_EQ(shellScreen(*shell, tab), expected) << rawValue(tab);
    }
  }
}

// Drives the real window on a headless host against the fake server. A test calls loadIn() first,
// which draws the window, lets the view hand over its shell and waits for both lists; after that
// it may act by clicks or set the shell's fields directly, with host.settle() to bring the change
// on screen.
class AppShellWindow : public ::testing::Test {
 protected:
  ShellHarness h;
  testing::FakeOrgs fakeOrgs{h.us};
  // Empty until the view has made its shell during the first settle, and replaced whenever the
  // view makes another one.
  std::shared_ptr<AppShell> shell;

  // The usual answers: one owned organization with one running workspace. A test that needs others
  // sets them before loadIn(), because the first load reads them.
  void SetUp() override {
    fakeOrgs.addOrg({{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}});
    h.list({{{"id", "w1"},
             {"name", "Render farm"},
             {"status", "running"},
             {"org", {{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}}}}});
  }
  AppShellView view() {
    // This callback is the only way the tests reach the shell, as the view makes it for itself.
    return AppShellView{h.shellSession, AppTab::workspace, h.services(), h.pages(),
                        [this](const std::shared_ptr<AppShell>& made) { shell = made; }};
  }
  bool shows(HeadlessHost& host, const std::string& text) {
    return host->find(Query::text(text)).has_value();
  }
  // Types into the last text field on screen (the dialog's, over the page).
  void typeIntoLastField(HeadlessHost& host, const std::string& text) {
    // Relies on the dialog's field coming last, after those of the page beneath it.
    auto fields = host->findAll(Query::role("textField"));
    ASSERT_FALSE(fields.empty());
    auto f = fields.back().frame;
    // The middle of the field: one that starts at x 100 and is 200 wide is pressed at x 200. The
    // press gives it the focus that typeText needs.
    Point p{f.x + f.width / 2, f.y + f.height / 2};
    host->handle(MouseDown{p});
    host->handle(MouseUp{p});
    host->typeText(text);
    host.settle();
  }
  void loadIn(HeadlessHost& host) {
    // Must come before the check of `shell`, since the view makes it while being drawn.
    host.settle();
    ASSERT_TRUE(shell);
    // An empty workspace list counts as loaded here: cardsOf gives a null pointer only while there
    // are no cards to speak of, not for a list of length zero.
    ASSERT_TRUE(h.drive([&] {
      return !shell->orgs().listState->isNotLoaded() && WorkstationsViewModel::cardsOf(*shell->model().state);
    }));
    // The models are filled by now, but the window still shows the earlier state until it settles
    // again.
    host.settle();
  }
};

TEST_F(AppShellWindow, OpensOnTheWorkspacePageBesideTheSidebarAndSwitchesPages) {
  HeadlessHost host(h.main, h.clock, [this] { return View(view()); }, {1280, 800});
  loadIn(host);
  EXPECT_TRUE(shows(host, "Render farm"));
  EXPECT_TRUE(shows(host, "Acme"));  // the organization heading over its pages
  EXPECT_TRUE(shows(host, "Ada Lovelace"));
  // The first event, not just one among several: nothing else may be reported while the list is
  // still loading.
  EXPECT_EQ(h.events.front(), "screen_open workspace");
  ASSERT_TRUE(host->click(Query::label("Settings")));
  host.settle();
  EXPECT_EQ(*shell->selection, AppTab::settings);
  EXPECT_TRUE(shows(host, "Your account, security and preferences"));
  EXPECT_EQ(h.events.back(), "screen_open settings");
  // Signing out from the sidebar is a user's sign-out.
  ASSERT_TRUE(host->click(Query::label("Sign out")));
  // One sign-out was recorded, and its flag is true, the value for one the user asked for.
  EXPECT_EQ(h.shellSession->signOuts, std::vector<bool>{true});
}

TEST_F(AppShellWindow, EachTabsPageStartsAfreshWhenItsTabIsChosenAgain) {
  HeadlessHost host(h.main, h.clock, [this] { return View(view()); }, {1280, 800});
  loadIn(host);
  ASSERT_TRUE(host->click(Query::label("More")));
  // The menu has to be drawn before its Rename item can be found and clicked.
  host.settle();
  ASSERT_TRUE(host->click(Query::text("Rename")));
  host.settle();
  ASSERT_TRUE(shows(host, "Rename workspace"));
  // The snapshots tab is a page of its own; coming back builds the workspace page anew, without the card.
  shell->selection = AppTab::snapshots;
  host.settle();
  EXPECT_FALSE(shows(host, "Rename workspace"));
  shell->selection = AppTab::workspace;
  host.settle();
  EXPECT_TRUE(shows(host, "Render farm"));
  EXPECT_FALSE(shows(host, "Rename workspace"));
}

TEST_F(AppShellWindow, EveryTabOpensItsPageInTurnAndBackAgain) {
  HeadlessHost host(h.main, h.clock, [this] { return View(view()); }, {1280, 800});
  loadIn(host);
  struct Case {
    AppTab tab;
    const char* shows;
  };
  // The list ends on the workspace tab, where the window also opened, so both rounds go through
  // the same changes of page.
  for (int round = 0; round < 2; ++round)
    for (auto c :
         {Case{AppTab::machines, "Attached beside your workspace"},
          Case{AppTab::snapshots, "Every machine starts from one. Save the workspace to make a new one."},
          Case{AppTab::jobs, "Every command that ran, and how it ended"},
          Case{AppTab::files, "~/shared \u2014 the same bytes on every machine, at once"},
          Case{AppTab::billing, "Payment settings and invoices"}, Case{AppTab::people, "Invite"},
          Case{AppTab::referrals, "Invite someone, earn boost credit"},
          Case{AppTab::settings, "Your account, security and preferences"},
          Case{AppTab::workspace, "Render farm"}}) {
      // Each page replaces the one before while that one's requests may still be open, which is
      // what the test puts under strain.
      shell->selection = c.tab;
      host.settle();
      // Leave before any answer arrives on one round, after the answers on the other.
      if (round == 1) h.drive([] { return false; }, 50ms);
      host.settle();
      EXPECT_TRUE(shows(host, c.shows)) << rawValue(c.tab);
    }
}

TEST_F(AppShellWindow, TheSettingsPageIsGivenTheOrganizationsNameOrThatThereIsNone) {
  std::vector<std::string> asked;
  auto v = view();
  v.initialTab = AppTab::settings;
  // Stands in for the real settings page and records what it is handed: "Acme" with an
  // organization, "(none) without organization" when the flag is set and no name comes with it.
  v.pages.settings = [&asked](std::shared_ptr<ShellSession>, std::optional<std::string> orgName, bool none) {
    asked.push_back(orgName.value_or("(none)") + (none ? " without organization" : ""));
    return Text("Settings for " + orgName.value_or("nobody"));
  };
  // The root reads `v` and `asked` by reference, so both are declared before the host and outlive
  // it.
  HeadlessHost host(h.main, h.clock, [&] { return View(v); }, {1280, 800});
  loadIn(host);
  EXPECT_TRUE(shows(host, "Settings for Acme"));
  ASSERT_FALSE(asked.empty());
  // Only the last call is compared, since the page may have been built before the organizations
  // arrived, when no name was known.
  EXPECT_EQ(asked.back(), "Acme");
  // Nothing but the flag is changed, and the name has to disappear with it while the settings tab
  // stays selected.
  shell->orgs().noOrganization = true;
  host.settle();
  EXPECT_EQ(asked.back(), "(none) without organization");
  EXPECT_EQ(*shell->selection, AppTab::settings);
}

TEST_F(AppShellWindow, TheSwitcherChoosesWorkspacesAndOrganizationsAndStartsNewOnes) {
  // Org-b joins the org-a from SetUp, and the list is set again so that each organization has one
  // workspace.
  fakeOrgs.addOrg({{"id", "org-b"}, {"name", "Beta"}, {"role", "owner"}});
  h.list({{{"id", "w1"},
           {"name", "Render farm"},
           {"status", "running"},
           {"org", {{"id", "org-a"}, {"name", "Acme"}, {"role", "owner"}}}},
          {{"id", "w2"},
           {"name", "Archive"},
           {"status", "paused"},
           {"org", {{"id", "org-b"}, {"name", "Beta"}, {"role", "owner"}}}}});
  HeadlessHost host(h.main, h.clock, [this] { return View(view()); }, {1280, 800});
  loadIn(host);
  // Presses the switch row (the button among the nodes labelled `row`).
  auto open = [&](const std::string& row) {
    for (const auto& n : host->findAll(Query::label(row)))
      if (n.role == "button") {
        Point at{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
        host->handle(MouseDown{at});
        host->handle(MouseUp{at});
        host.settle();
        return;
      }
    // Without this a row that is missing would go unnoticed here and show up later as a puzzling
    // failure.
    ADD_FAILURE() << "no switch row " << row;
  };
  // The switch row names the workspace on screen; the switcher moves to another organization's workspace.
  open("Render farm");
  ASSERT_TRUE(host->find(Query::text("New organization")));
  ASSERT_TRUE(host->click(Query::label("Archive")));
  host.settle();
  // One click moves both choices: the workspace becomes w2 and the organization follows it to
  // org-b.
  EXPECT_EQ(*shell->workspaceId, std::optional<std::string>("w2"));
  EXPECT_EQ(shell->orgs().selectedOrgId(), std::optional<std::string>("org-b"));
  // Archive is paused, which the row shows as a quiet dot.
  EXPECT_EQ(shell->switchRow(), (SwitchRowLabel{"Archive", "Beta", WorkspaceOption::Dot::quiet}));
  // New workspace opens the workspace page's create form for that organization.
  shell->selection = AppTab::billing;
  host.settle();
  open("Archive");
  std::vector<NodeInfo> news;
  for (const auto& n : host->findAll(Query::label("New workspace")))
    if (n.role == "button") news.push_back(n);
  // Both buttons have the same label, so they can be told apart only by position. Acme's is taken
  // because Beta is the current organization, which makes the change to org-a below a real one.
  ASSERT_EQ(news.size(), 2u);  // one per organization, Acme's first
  Point at{news[0].frame.x + news[0].frame.width / 2, news[0].frame.y + news[0].frame.height / 2};
  host->handle(MouseDown{at});
  host->handle(MouseUp{at});
  host.settle();
  EXPECT_EQ(*shell->selection, AppTab::workspace);
  EXPECT_TRUE(*shell->showCreate);
  EXPECT_EQ(shell->orgs().selectedOrgId(), std::optional<std::string>("org-a"));
  // Closes the create form so that it does not lie over the switch row, which is pressed next.
  shell->showCreate = false;
  host.settle();
  // New organization opens the dialog over the window.
  open("Render farm");
  ASSERT_TRUE(host->click(Query::label("New organization")));
  host.settle();
  EXPECT_TRUE(shell->newOrg->has_value());
  EXPECT_TRUE(shows(host,
                    "Its own card, its own invoice, its own workspaces and people. Use one for each company "
                    "you bill."));
}

TEST_F(AppShellWindow, TheNewOrganizationDialogOpensEmptyEachTimeAndClosesOnCancelOrAfterCreating) {
  HeadlessHost host(h.main, h.clock, [this] { return View(view()); }, {1280, 800});
  loadIn(host);
  // Starting on jobs makes it visible later that creating an organization leads to the workspace
  // page.
  shell->selection = AppTab::jobs;
  // An error from an earlier attempt, put in so that opening the dialog has something to clear.
  shell->orgs().createError = "Old sentence.";
  shell->newOrganization();
  host.settle();
  EXPECT_TRUE(shows(host, "New organization"));
  EXPECT_FALSE(shows(host, "Old sentence."));
  // Left unsent on purpose, to check that the second opening does not bring it back.
  typeIntoLastField(host, "Half typed");
  EXPECT_TRUE(shows(host, "Half typed"));
  ASSERT_TRUE(host->click(Query::label("Cancel")));
  host.settle();
  EXPECT_FALSE(*shell->newOrg);
  EXPECT_FALSE(shows(host, "New organization"));

  shell->newOrganization();
  host.settle();
  EXPECT_FALSE(shows(host, "Half typed"));
  typeIntoLastField(host, "Northwind");
  ASSERT_TRUE(host->click(Query::label("Create organization")));
  // The dialog goes away only once the create request has been answered, so this has to be driven;
  // a settle alone does not wait for the server.
  ASSERT_TRUE(h.drive([&] { return !shell->newOrg->has_value(); }));
  host.settle();
  EXPECT_EQ(*shell->selection, AppTab::workspace);
  // Exactly one request for the two openings so far: the cancelled one sent none.
  EXPECT_EQ(h.count(h.us, "POST", "/v1/orgs"), 1);
  // A click on the dimmed window (the sidebar included) closes it without creating anything.
  shell->newOrganization();
  host.settle();
  // This point lies low on the left side of the 1280 by 800 window, over the sidebar and well away
  // from the dialog.
  host->handle(MouseDown{{100, 700}});
  host->handle(MouseUp{{100, 700}});
  host.settle();
  EXPECT_FALSE(*shell->newOrg);
  EXPECT_EQ(h.count(h.us, "POST", "/v1/orgs"), 1);
  EXPECT_EQ(*shell->selection, AppTab::workspace);
}

TEST_F(AppShellWindow, ThePagesDialogsDimAndHoldTheWholeWindowTheSidebarIncluded) {
  struct Case {
    const char* name;
    AppTab tab;
    // Gets the host because some dialogs are opened by clicks. It runs after the case's tab has
    // been chosen and drawn.
    std::function<void(HeadlessHost&)> open;
    std::string shown;
  };
  auto fromMenu = [](std::string item) {
    // The item is captured by value, since the returned function runs long after fromMenu has
    // ended.
    return [item](HeadlessHost& host) {
      ASSERT_TRUE(host->click(Query::label("More")));
      host.settle();
      ASSERT_TRUE(host->click(Query::text(item)));
    };
  };
  // The first case reads `shell` only when it is run. That matters, because every round makes a
  // new window and with it a new shell.
  const Case cases[] = {
      {"new workspace", AppTab::workspace, [this](HeadlessHost&) { shell->newWorkspace("org-a"); },
       "New workspace in Acme"},
      {"rename", AppTab::workspace, fromMenu("Rename"), "Rename workspace"},
      {"delete", AppTab::workspace, fromMenu("Delete"), "Delete Render farm"},
      {"invite", AppTab::people, [](HeadlessHost& host) { ASSERT_TRUE(host->click(Query::label("Invite"))); },
       "Invite to Acme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window per case, so a menu or dialog left open by one cannot cover the next.
    HeadlessHost host(h.main, h.clock, [this] { return View(view()); }, {1280, 800});
    loadIn(host);
    shell->selection = c.tab;
    host.settle();
    // Found before the dialog opens and kept as a position. The press below then goes to whatever
    // lies on top at that point, which is the dim and not the sidebar item.
    auto settings = host->find(Query::label("Settings"));
    ASSERT_TRUE(settings);
    c.open(host);
    host.settle();
    ASSERT_TRUE(shows(host, c.shown));
    // The sidebar lies under the dim: a click on its Settings item only dismisses the dialog.
    Point onSettings{settings->frame.x + settings->frame.width / 2,
                     settings->frame.y + settings->frame.height / 2};
    host->handle(MouseDown{onSettings});
    host->handle(MouseUp{onSettings});
    host.settle();
    // If the press had reached the sidebar, the tab would now be settings.
    EXPECT_EQ(*shell->selection, c.tab);
    EXPECT_FALSE(shows(host, c.shown));
  }
}

TEST_F(AppShellWindow, WithoutAnOrganizationTheFormCreatesOneAndSettingsStaysReachable) {
  // Answers with success and an empty list in place of SetUp's organization, so the shell learns
  // that there is none, which is not the same as a failed load.
  fakeOrgs.refuse("GET", "/v1/orgs", 200, R"({"orgs":[]})", 100);
  HeadlessHost host(h.main, h.clock, [this] { return View(view()); }, {1280, 800});
  loadIn(host);
  EXPECT_TRUE(*shell->orgs().noOrganization);
  EXPECT_TRUE(shows(host, "No organization yet"));
  shell->selection = AppTab::settings;
  host.settle();
  EXPECT_FALSE(shows(host, "No organization yet"));
  shell->selection = AppTab::billing;
  host.settle();
  // The first settle may draw before the shell has corrected the tab. The poll lets that follow-up
  // run, and the second settle draws its result.
  h.main.poll();
  host.settle();
  EXPECT_EQ(*shell->selection, AppTab::workspace);
  EXPECT_TRUE(shows(host, "No organization yet"));
}

// A flag the host's root reads, so changing it rebuilds the window.
struct Flag : ObservableObject {
  explicit Flag(bool value) : on(*this, value) {}
  Published<bool> on;
};

// Covers both ends of a session: what the old shell must give up when the window goes away, and
// that the next window does not inherit its models.
TEST_F(AppShellWindow, LeavingTheScreenStopsTheShellsWatchesAndPolls) {
  Flag shown(true);
  HeadlessHost host(h.main, h.clock, [&] { return *shown.on ? View(view()) : Text("Signed out"); },
                    {1280, 800});
  loadIn(host);
  // Polling has to be under way first, or its absence after leaving would prove nothing.
  ASSERT_TRUE(h.drive([&] { return shell->machines().polling(); }));
  EXPECT_TRUE(shell->model().listWatch);
  auto kept = shell;  // the view lets go of it
  shown.on = false;
  host.settle();
  EXPECT_TRUE(shows(host, "Signed out"));
  // Checked on the pointer kept above, so the shell is still alive and its polls ended because it
  // was stopped, not because it was destroyed.
  EXPECT_FALSE(kept->machines().polling());
  EXPECT_FALSE(kept->model().listWatch);
  // The next sign-in starts with new models: nothing of the earlier list shows while the new one loads.
  h.us.route("GET", "/v1/workstations", [](const testing::RecordedRequest&) {
    std::this_thread::sleep_for(300ms);
    return testing::Reply{200, {{"Content-Type", "application/json"}}, R"({"workstations":[]})"};
  });
  shown.on = true;
  host.settle();
  ASSERT_TRUE(shell);
  // `kept` also holds the old shell in memory, so the new one cannot happen to get the same
  // address and make this comparison fail.
  EXPECT_NE(shell, kept);
  EXPECT_TRUE(shell->model().state->isLoading());
  EXPECT_FALSE(shows(host, "Render farm"));
}

// Takes one host through no session, session, no session, session. The work should start twice and
// be cancelled once, and the clean-up should run once, at the only real end of a session.
TEST(SessionTasks, RunWhileSignedInAndCleanUpOnlyWhenASessionEnds) {
  Flag signedIn(false);
  int started = 0, cancelled = 0, ended = 0;
  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock([&] { main.poll(); });
  SessionTasks tasks{.whileSignedIn = [&]() -> platform::dispatch::Async<void> {
                       // Counted before the first suspension, so a start shows even if the work is
                       // cancelled right away.
                       ++started;
                       try {
                         // An hour on a virtual clock that nobody moves: the work is still waiting
                         // when the session ends, so it can finish only by being cancelled.
                         co_await clock.sleepFor(std::chrono::hours{1});
                       } catch (...) {
                         // Cancellation arrives as an exception at the await. It is counted and
                         // thrown on, so that the task still ends as cancelled instead of looking
                         // as if it had finished normally.
                         ++cancelled;
                         throw;
                       }
                     },
                     .signedOut = [&] { ++ended; }};
  // The root reads signedIn.on, so each change of the flag builds it again and hands apply the new
  // value.
  HeadlessHost host(main, clock, [&] { return tasks.apply(Text("window"), *signedIn.on); }, {400, 300});
  host.settle();
  EXPECT_EQ(started, 0);
  EXPECT_EQ(ended, 0);  // a launch without a session cleans nothing up
  signedIn.on = true;
  host.settle();
  EXPECT_EQ(started, 1);
  signedIn.on = false;
  host.settle();
  // Leaving the session does both things: the waiting work is cancelled and the clean-up runs.
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(ended, 1);
  signedIn.on = true;
  host.settle();
  EXPECT_EQ(started, 2);
  // Signing in again starts new work but is not the end of a session, so the clean-up count stays
  // at 1.
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace quarro::app
