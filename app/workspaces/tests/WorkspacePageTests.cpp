// The workspace page: header actions by status, busy action and connection; the summary figures; and what the
// screen shows for each state of the list.
#include <gtest/gtest.h>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "workspaces/DeleteWorkspaceView.hpp"
#include "workspaces/ErrorState.hpp"
#include "workspaces/RenameWorkspaceView.hpp"
#include "workspaces/WorkspaceHeaderActions.hpp"
#include "workspaces/WorkspaceScreen.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using K = WorkspaceHeaderAction::Kind;
using A = WorkstationsViewModel::Action;
using S = WorkstationStatus;

// The queries about machines, jobs and limits hand back plain fields as they stand at the time of
// the call, so a test can set them before it builds the host. The screen receives a pointer to
// this object, which is why the tests declare it ahead of the host that reads it.
class StandIn : public WorkspaceNeighbours {
 public:
  std::vector<std::string> machineStatuses(const std::string&) const override { return statuses; }
  std::vector<std::string> liveMachineNames(const std::string&) const override { return names; }
  int jobCount(const std::string&) const override { return jobs; }
  int environmentVersions(const std::string&) const override { return versions; }
  int machineLimit(const std::string&) const override { return limit; }
  std::optional<std::string> connectingId() const override { return connecting; }
  void connect(const WorkstationCardData& card) override { connected.push_back(card.id); }
  // No value stands for no button at all. With `environment` set, the text "Save" is what the
  // snapshots test looks for.
  std::optional<View> saveEnvironmentButton(const std::string&) const override {
    if (!environment) return std::nullopt;
    return View(Text("Save"));
  }
  // The two blocks are bare marker texts, so finding one on screen proves which section asked for
  // it.
  View applicationsBlock(const WorkstationCardData&) const override { return Text("Applications block"); }
  View environmentBlock(const std::string&) const override { return Text("Environment block"); }

  std::vector<std::string> statuses;
  std::vector<std::string> names;
  int jobs = 0, versions = 0;
  int limit = 0;
  std::optional<std::string> connecting;
  bool environment = false;
  std::vector<std::string> connected;
};

// The id is fixed to "w", which the tests pass as the wanted workspace and which "connecting here"
// is compared with. Leaving `name` out gives "Render farm"; std::nullopt gives a card with no
// name, and "" one whose name is present but empty.
WorkstationCardData card(S status, std::optional<std::string> name = std::string("Render farm")) {
  WorkstationCardData c;
  c.id = "w";
  c.status = status;
  c.name = std::move(name);
  return c;
}

// Whole vectors are compared, so the order of the actions counts as well as their content. In the
// expected entries the first flag is set just for an action that is itself under way. The second
// is also set on connect when something else holds it back: with a pause running or "other"
// connecting, connect reads {false, true}; with "w" connecting it reads {true, true}.
TEST(WorkspaceHeaderActions, ByStatusBusyActionAndConnection) {
  using W = WorkspaceHeaderAction;
  struct Case {
    std::string name;
    S status;
    std::optional<A> busy;
    std::optional<std::string> connecting;
    bool environment;
    std::vector<W> actions;
  };
  // Some cases pass `environment` as true and still expect no saveEnvironment: a paused workspace
  // or one without capacity drops it, while running, provisioning and pending payment keep it. For
  // a provisioning workspace the busy action decides the first entry, pause giving the pause
  // button and resume giving `starting`.
  for (auto& c : std::vector<Case>{
           {"running",
            S::running,
            std::nullopt,
            std::nullopt,
            true,
            {{K::connect}, {K::pause}, {K::saveEnvironment}, {K::menu}}},
           {"running, pausing",
            S::running,
            A::pause,
            std::nullopt,
            false,
            {{K::connect, false, true}, {K::pause, true, true}, {K::menu}}},
           {"running, connecting elsewhere",
            S::running,
            std::nullopt,
            "other",
            false,
            {{K::connect, false, true}, {K::pause}, {K::menu}}},
           {"running, connecting here",
            S::running,
            std::nullopt,
            "w",
            false,
            {{K::connect, true, true}, {K::pause}, {K::menu}}},
           {"starting after resume",
            S::provisioning,
            A::resume,
            std::nullopt,
            true,
            {{K::starting}, {K::saveEnvironment}, {K::menu}}},
           {"starting while pausing",
            S::provisioning,
            A::pause,
            std::nullopt,
            false,
            {{K::pause, true, true}, {K::menu}}},
           {"pending payment",
            S::pendingPayment,
            std::nullopt,
            std::nullopt,
            true,
            {{K::finishPayment}, {K::saveEnvironment}, {K::menu}}},
           {"paused", S::paused, std::nullopt, std::nullopt, true, {{K::resume}, {K::menu}}},
           {"paused, resuming",
            S::paused,
            A::resume,
            std::nullopt,
            false,
            {{K::resume, true, true}, {K::menu}}},
           {"no capacity", S::noCapacity, std::nullopt, std::nullopt, true, {{K::resume}, {K::menu}}},
       })
    EXPECT_EQ(WorkspaceHeaderActions::of(card(c.status), c.busy, c.connecting, c.environment), c.actions)
        << c.name;
}

// A limit of 0 adds no "of" part, so two machines read "2" and not "2 of 0". Machines with the
// exact status "deleted" are left out of the count, and the match is case-sensitive: {"deleted",
// "Deleted"} gives "1", while {"deleted"} alone gives "None", as an empty list does.
TEST(WorkspacePage, SummaryFigures) {
  EXPECT_EQ(WorkspacePage::machinesValue({}, 4), "None");
  EXPECT_EQ(WorkspacePage::machinesValue({"running", "paused"}, 0), "2");
  EXPECT_EQ(WorkspacePage::machinesValue({"running", "paused"}, 4), "2 of 4");
  EXPECT_EQ(WorkspacePage::machinesValue({"deleted", "Deleted"}, 0), "1");
  EXPECT_EQ(WorkspacePage::machinesValue({"deleted"}, 0), "None");
  EXPECT_EQ(WorkspacePage::sharedValue(std::nullopt), "\u2014");
  EXPECT_EQ(WorkspacePage::sharedValue(0), "Empty");
  // An empty name and a missing one end in the same fallback title, so neither leaves the heading
  // blank.
  EXPECT_EQ(WorkspacePage::title(card(S::running, "")), "Workspace");
  EXPECT_EQ(WorkspacePage::title(card(S::running, std::nullopt)), "Workspace");
}

TEST(WorkspaceScreen, ShownWorkspaceAndOrganizationCount) {
  using VS = WorkstationsViewModel::ViewState;
  auto a = card(S::running), b = card(S::paused), c = card(S::paused);
  a.id = "a";
  b.id = "b";
  c.id = "c";
  b.org = WorkspaceOrgRef{"o1", "Acme", OrgRole::owner};
  c.org = WorkspaceOrgRef{"o2", "Home", OrgRole::owner};
  VS loaded{VS::Loaded{{a, b, c}}};
  EXPECT_EQ(WorkspaceScreen::workspace(loaded, "b")->id, "b");
  // An id that is gone, or not given, yields nothing instead of the first workspace in the list,
  // so the page can't silently show another one.
  EXPECT_FALSE(WorkspaceScreen::workspace(loaded, "gone"));
  EXPECT_FALSE(WorkspaceScreen::workspace(loaded, std::nullopt));
  EXPECT_FALSE(WorkspaceScreen::workspace(VS{VS::Loading{}}, "a"));
  // For a workspace without an organization the count covers the whole list, here 3; for `b` it
  // covers its own organization, so `c` in "o2" is left out and 1 remains. The count comes from
  // the list and not from the card passed in, so an empty list gives 0 even for `a`.
  EXPECT_EQ(WorkspaceScreen::orgWorkspaceCount(loaded, a), 3);
  EXPECT_EQ(WorkspaceScreen::orgWorkspaceCount(loaded, b), 1);
  EXPECT_EQ(WorkspaceScreen::orgWorkspaceCount(VS::loaded({}), a), 0);
}

// The texts are looked up in a built screen, so a case covers the path from view state to drawn
// words. `absent` matters as much as `shown`: while loading, "No workspace yet" must not appear,
// and a loaded list with no matching id must not fall back to "Render farm".
TEST(WorkspaceScreen, WhatEachStateShows) {
  using VS = WorkstationsViewModel::ViewState;
  struct Case {
    std::string name;
    VS state;
    std::optional<std::string> id;
    std::vector<std::string> shown, absent;
  };
  auto running = card(S::running);
  for (auto& c : std::vector<Case>{
           {"loading", VS{VS::Loading{}}, "w", {}, {"Workspace", "No workspace yet"}},
           {"empty",
            VS::loaded({}),
            "w",
            {"Workspace", "No workspace yet", WorkspaceScreen::emptyDetail},
            {}},
           {"error",
            VS::failed(WorkstationsViewModel::Error{"Couldn't load workspaces."}),
            "w",
            {"Couldn't load workspaces.", "Retry"},
            {}},
           {"expired",
            VS::failed(WorkstationsViewModel::SessionExpired{"Session expired \u2014 please sign in again."}),
            "w",
            {"Session expired \u2014 please sign in again.", "Sign in"},
            {}},
           {"loaded, no id", VS{VS::Loaded{{running}}}, std::nullopt, {"No workspace yet"}, {"Render farm"}},
           {"loaded, unknown id", VS{VS::Loaded{{running}}}, "gone", {"No workspace yet"}, {"Render farm"}},
           {"loaded",
            VS{VS::Loaded{{running}}},
            "w",
            {"Render farm", "Connect", "Pause", "Machines", "Environment", "Shared", "Applications block"},
            {"No workspace yet", "Resume"}},
       }) {
    WorkstationsViewModel model(WorkstationsViewModel::Services{.webBaseUrl = "x"});
    model.state = c.state;
    StandIn neighbours;
    // The builder captures the locals by reference, so the model, the neighbours and the case must
    // outlive the host; declared last, it is destroyed first.
    HeadlessHost h([&] { return View(WorkspaceScreen{nullptr, &model, &neighbours, c.id}); }, {1280, 800});
    for (auto& text : c.shown) EXPECT_TRUE(h->find(Query::text(text))) << c.name << ": " << text;
    for (auto& text : c.absent) EXPECT_FALSE(h->find(Query::text(text))) << c.name << ": " << text;
  }
}

TEST(WorkspaceScreen, ConnectAndSnapshots) {
  using VS = WorkstationsViewModel::ViewState;
  WorkstationsViewModel model(WorkstationsViewModel::Services{.webBaseUrl = "x"});
  model.state = VS{VS::Loaded{{card(S::running)}}};
  StandIn neighbours;
  neighbours.environment = true;
  HeadlessHost h(
      [&] {
        return View(WorkspaceScreen{nullptr, &model, &neighbours, std::string("w")});
      },
      {1280, 800});
  EXPECT_TRUE(h->click(Query::text("Connect")));
  EXPECT_EQ(neighbours.connected, std::vector<std::string>{"w"});

  HeadlessHost snapshots(
      [&] {
        return View(
            WorkspaceScreen{nullptr, &model, &neighbours, std::string("w"), WorkspaceSection::snapshots});
      },
      {1280, 800});
  EXPECT_TRUE(snapshots->find(Query::text("Snapshots")));
  EXPECT_TRUE(snapshots->find(Query::text("Environment block")));
  EXPECT_TRUE(snapshots->find(Query::text("Save")));
  EXPECT_FALSE(snapshots->find(Query::text("Connect")));
}

// The prompt lives in the model and the sheet follows it: assigning `capPrompt` raises the sheet,
// and both buttons used here clear the field again. The test goes through this twice, first with
// an ordinary cap, then with a fixed one.
TEST(WorkspaceScreen, TheSpendCapPromptShowsAsASheetAndNotNowClosesIt) {
  using VS = WorkstationsViewModel::ViewState;
  std::vector<std::string> opened;
  WorkstationsViewModel model(WorkstationsViewModel::Services{
      .openUrl = [&](const std::string& u) { opened.push_back(u); }, .webBaseUrl = "https://web.test"});
  model.state = VS{VS::Loaded{{card(S::running)}}};
  SpendCap cap;
  cap.capCents = 20000;
  cap.spentCents = 20000;
  cap.reached = true;
  model.capPrompt =
      WorkstationsViewModel::CapPrompt{"p", cap, WorkstationsViewModel::CapPrompt::Reason::reached, {}};
  StandIn neighbours;
  HeadlessHost h(
      [&] {
        return View(WorkspaceScreen{nullptr,
                                    &model,
                                    &neighbours,
                                    std::string("w"),
                                    WorkspaceSection::workspace,
                                    {},
                                    platform::dispatch::MainExecutor::shared(),
                                    std::string("org-1")});
      },
      {1280, 800});
  EXPECT_TRUE(h->find(Query::text("You've reached your spend cap")));
  ASSERT_TRUE(h->click(Query::text("Not now")));
  h.settle();
  EXPECT_FALSE(model.capPrompt.get());
  EXPECT_FALSE(h->find(Query::text("You've reached your spend cap")));

  cap.fixed = true;
  model.capPrompt =
      WorkstationsViewModel::CapPrompt{"q", cap, WorkstationsViewModel::CapPrompt::Reason::reached, {}};
  h.settle();
  EXPECT_TRUE(h->find(Query::text("This account runs on credit")));
  ASSERT_TRUE(h->click(Query::text("Billing")));
  EXPECT_FALSE(model.capPrompt.get());
  // The address is built from `webBaseUrl`, "/o/", the organization given to the screen and
  // "/billing". Comparing the whole vector also shows that "Not now" opened nothing.
  EXPECT_EQ(opened, std::vector<std::string>{"https://web.test/o/org-1/billing"});
}

// A create refused for the cap raises the prompt over the form; the form stays with what was typed.
TEST(WorkspaceScreen, TheSpendCapPromptLeavesTheCreateFormAsItWasUnderIt) {
  using VS = WorkstationsViewModel::ViewState;
  WorkstationsViewModel model(WorkstationsViewModel::Services{});
  model.state = VS{VS::Loaded{{card(S::running)}}};
  // Whether the form is open is held outside the screen, and the binding reads and writes this
  // variable. That lets the test tell a closed prompt from a closed form.
  bool showCreate = true;
  StandIn neighbours;
  HeadlessHost h(
      [&] {
        return View(WorkspaceScreen{
            .model = &model,
            .neighbours = &neighbours,
            .workspaceId = std::string("w"),
            .showCreate = Binding<bool>([&] { return showCreate; }, [&](bool v) { showCreate = v; })});
      },
      {1280, 800});
  ASSERT_TRUE(h->click(Query::role("textField")));
  h->typeText("Video lab");
  h.settle();
  SpendCap cap;
  cap.capCents = 20000;
  cap.spentCents = 20000;
  cap.reached = true;
  model.capPrompt =
      WorkstationsViewModel::CapPrompt{"p", cap, WorkstationsViewModel::CapPrompt::Reason::create, {}};
  h.settle();
  EXPECT_TRUE(h->find(Query::text("New workspace")));
  ASSERT_TRUE(h->click(Query::text("Not now")));
  h.settle();
  // "Not now" must close the prompt alone. If it also wrote false to the binding, the form would
  // go and the typed name with it.
  EXPECT_TRUE(showCreate);
  // The field is looked up afresh, as the screen may have been rebuilt since the typing; its text
  // shows that raising the prompt didn't reset the form's own state.
  auto field = h->find(Query::role("textField"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text, "Video lab");
}

// Having no organization counts as managing the workspace, like being an owner; a member gets no
// menu. The same card is used throughout, so the last change shows that the role alone decides.
TEST(WorkspaceMenu, OnlyForThoseWhoManageTheWorkspace) {
  auto c = card(S::running);
  EXPECT_TRUE(WorkspacePage::hasMenu(c));
  c.org = WorkspaceOrgRef{"o", "Acme", OrgRole::owner};
  EXPECT_TRUE(WorkspacePage::hasMenu(c));
  c.org->role = OrgRole::member;
  EXPECT_FALSE(WorkspacePage::hasMenu(c));
}

TEST(DeleteWorkspaceView, RowsAndConfirmation) {
  struct Case {
    std::optional<std::string> name;
    std::string typed;
    bool confirmed;
  };
  // Spaces and tabs around the typed name are ignored, but a line break isn't, and letter case
  // counts. A workspace with no name, or an empty one, is confirmed with the fallback title
  // "Workspace", so "  Workspace " passes and "workspace" doesn't.
  for (auto& c : std::vector<Case>{
           {"Render farm", "Render farm", true},
           {"Render farm", " \tRender farm\t ", true},
           {"Render farm", "render farm", false},
           {"Render farm", "Render farm\n", false},
           {std::nullopt, "Workspace", true},
           {"", "  Workspace ", true},
           {std::nullopt, "workspace", false},
       })
    EXPECT_EQ((DeleteWorkspaceView{card(S::running, c.name)}.confirmed(c.typed)), c.confirmed) << c.typed;

  struct Rows {
    std::vector<std::string> machines;
    int jobs, versions;
    std::optional<std::int64_t> shared;
    std::optional<std::string> slug;
    bool only;
    std::optional<std::string> org;
    std::vector<std::string> texts;
  };
  // Between them the two rows cover both forms of the wording: 1 gives "1 run" and "1 version", 0
  // gives the plural, and the closing note names the organization when one is given. An unknown
  // shared size shows as a dash.
  for (auto& r : std::vector<Rows>{
           {{},
            1,
            1,
            std::nullopt,
            std::nullopt,
            true,
            std::nullopt,
            {"None", "1 run", "1 version", "\u2014",
             "This is your only workspace. The account can live without one, and a new workspace gets a new "
             "address."}},
           {{"m1", "m2"},
            0,
            0,
            0,
            "lab",
            true,
            "Acme",
            {"m1, m2", "0 runs", "0 versions", "lab",
             "This is the only workspace in Acme. The organization can live without one, and a new workspace "
             "gets "
             "a new address."}},
       }) {
    auto c = card(S::running, std::nullopt);
    c.sharedBytes = r.shared;
    c.slug = r.slug;
    DeleteWorkspaceView view{c, r.machines, r.jobs, r.versions, r.only, r.org, [] {}, [] {}};
    HeadlessHost h([&] { return View(view); }, {460, 700});
    EXPECT_TRUE(h->find(Query::text("Delete Workspace")));
    for (auto& t : r.texts) EXPECT_TRUE(h->find(Query::text(t))) << t;
  }
}

TEST(DeleteWorkspaceView, ALongListOfMachinesWrapsInsteadOfBeingCutOff) {
  const std::string names = "train-24g, render-1, render-2, render-3, preview-48g";
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    DeleteWorkspaceView view{card(S::running, "Render farm"),
                             {"train-24g", "render-1", "render-2", "render-3", "preview-48g"},
                             3,
                             3,
                             true,
                             std::string("Acme"),
                             [] {},
                             [] {}};
    // The host is 1280 wide while the view is held to 460, so the wrapping comes from the card's
    // own width and not from the window's edge.
    HeadlessHost h([&] { return View(view).maxWidth(460); }, {1280, 800}, appearance);
    auto machines = h->find(Query::text(names));
    auto jobs = h->find(Query::text("3 runs"));
    auto note = h->find(Query::text("with their disks"));
    ASSERT_TRUE(machines && jobs && note);
    // The jobs row serves as the height of one line, so no font size is written here: if a line is
    // 20 high, two lines give 40 and pass the threshold of 30, while one line doesn't.
    EXPECT_GT(machines->frame.height, jobs->frame.height * 1.5) << "on more than one line";
    EXPECT_LE(machines->frame.x + machines->frame.width, note->frame.x);
  }
}

TEST(WorkspaceScreen, RenameAndDeleteCardsFromTheMenu) {
  using VS = WorkstationsViewModel::ViewState;
  WorkstationsViewModel model(WorkstationsViewModel::Services{.webBaseUrl = "x"});
  auto c = card(S::running);
  c.sshHostname = "render.quarro.dev";
  model.state = VS{VS::Loaded{{c}}};
  StandIn neighbours;
  HeadlessHost h(
      [&] {
        return View(WorkspaceScreen{nullptr, &model, &neighbours, std::string("w")});
      },
      {1280, 800});
  ASSERT_TRUE(h->find(Query::label("More")));
  EXPECT_FALSE(h->find(Query::text("Rename workspace")));
  ASSERT_TRUE(h->click(Query::label("More")));
  h.settle();
  ASSERT_TRUE(h->click(Query::text("Rename")));
  h.settle();
  EXPECT_TRUE(h->find(Query::text("Rename workspace")));
  EXPECT_TRUE(
      h->find(Query::text("The address render.quarro.dev stays as it is. It is in your ssh config and it is "
                          "how every machine here is reached.")));
  ASSERT_TRUE(h->click(Query::text("Cancel")));
  h.settle();
  EXPECT_FALSE(h->find(Query::text("Rename workspace")));

  ASSERT_TRUE(h->click(Query::label("More")));
  h.settle();
  ASSERT_TRUE(h->click(Query::text("Delete")));
  h.settle();
  EXPECT_TRUE(h->find(Query::text("Delete Render farm")));
  EXPECT_TRUE(h->find(Query::text("Type the name to confirm")));
}

}  // namespace
}  // namespace quarro::app

namespace quarro::app {
namespace {

// People needs an organization as well as the right to manage: without an organization the menu
// has Rename and Delete but no People, and a member of one gets no menu at all.
TEST(WorkspaceScreen, TheMenuOffersPeopleRenameAndDeleteToThoseWhoManage) {
  using VS = WorkstationsViewModel::ViewState;
  struct Case {
    std::string name;
    std::optional<WorkspaceOrgRef> org;
    bool menu, people;
  };
  for (auto& c :
       std::vector<Case>{{"no organization", std::nullopt, true, false},
                         {"owner", WorkspaceOrgRef{"org-1", "Acme", OrgRole::owner}, true, true},
                         {"member", WorkspaceOrgRef{"org-1", "Acme", OrgRole::member}, false, false}}) {
    WorkstationsViewModel model(WorkstationsViewModel::Services{.webBaseUrl = "x"});
    auto w = card(S::running, std::nullopt);
    w.org = c.org;
    model.state = VS{VS::Loaded{{w}}};
    StandIn neighbours;
    HeadlessHost h(
        [&] {
          return View(WorkspaceScreen{nullptr, &model, &neighbours, std::string("w")});
        },
        {1280, 800});
    // `click` reports whether it found its target, so one line checks that the menu button is
    // there for those who manage and missing for a member. It is an ASSERT because the rest works
    // inside the opened menu.
    ASSERT_EQ(h->click(Query::label("More")), c.menu) << c.name;
    if (!c.menu) continue;
    h.settle();
    EXPECT_EQ(h->find(Query::text("People")).has_value(), c.people) << c.name;
    EXPECT_TRUE(h->find(Query::text("Rename"))) << c.name;
    EXPECT_TRUE(h->find(Query::text("Delete"))) << c.name;
    if (!c.people) {
      // A workspace without a name opens the rename card with an empty field.
      ASSERT_TRUE(h->click(Query::text("Rename")));
      h.settle();
      auto field = h->find(Query::role("textField"));
      ASSERT_TRUE(field);
      EXPECT_EQ(field->text, "");
      continue;
    }
    // Without an organizations session the load fails with the general sentence; the name is "Workspace".
    ASSERT_TRUE(h->click(Query::text("People")));
    // Polling runs what the load left on the shared main executor; settling then brings the
    // outcome to the screen. In the other order the sentence about the failure could still be
    // missing.
    platform::dispatch::MainExecutor::shared().poll();
    h.settle();
    EXPECT_TRUE(h->find(Query::text("Who can use Workspace"))) << c.name;
    EXPECT_TRUE(h->find(Query::text("Couldn't load who can use this workspace."))) << c.name;
    h->pressKey(Key::escape);
    h.settle();
    EXPECT_FALSE(h->find(Query::text("Who can use Workspace"))) << c.name;
  }
}

TEST(ErrorState, ALongMessageWrapsOverAButtonAtMostTwoHundredWide) {
  std::string message;
  for (int i = 0; i < 30; ++i) message += "The orchestrator could not be reached. ";
  int taps = 0;
  HeadlessHost h(
      [&] {
        return View(ErrorState{message, "Retry", [&] { ++taps; }}.body().fixedSize(false, true));
      },
      {600, 800});
  auto text = h->find(Query::text(message));
  auto button = h->find(Query::role("button"));
  ASSERT_TRUE(text);
  ASSERT_TRUE(button);
  EXPECT_LE(text->frame.width, 600);
  EXPECT_GT(text->frame.height, 40);  // several lines
  EXPECT_LE(button->frame.width, 200);
  // The button starts below the message, with one point of slack for rounding, and its middle lies
  // at 300, half the host's width: a button 200 wide would start at 200.
  EXPECT_GT(button->frame.y, text->frame.y + text->frame.height - 1);
  EXPECT_NEAR(button->frame.x + button->frame.width / 2, 300, 1);
  ASSERT_TRUE(h->click(Query::text("Retry")));
  EXPECT_EQ(taps, 1);

  // A short message still takes 160 points: what follows starts below them.
  HeadlessHost small(
      [] {
        return View(VStack(0, HAlign::center, ErrorState{"Offline.", "Retry", [] {}}.body(), Text("Below"))
                        .fixedSize(false, true)
                        .fill(Alignment::top()));
      },
      {600, 800});
  auto below = small->find(Query::text("Below"));
  ASSERT_TRUE(below);
  EXPECT_GE(below->frame.y, 160);
}

TEST(RenameWorkspaceView, TheFieldHoldsAtMostEightyCharactersAndBlanksKeepSaveOff) {
  struct Case {
    std::string typed, held;
    bool saves;
  };
  // Every other character is "é", which takes two bytes in UTF-8, so characters and bytes differ:
  // the 80 kept characters are 120 bytes. A limit counted in bytes would reach 79 after 26 pairs
  // and an "a", then cut the next "é" in half.
  std::string long120;
  for (int i = 0; i < 120; ++i) long120 += (i % 2 ? "\u00e9" : "a");
  std::string first80;
  for (int i = 0; i < 80; ++i) first80 += (i % 2 ? "\u00e9" : "a");
  // Blanks stay in the field as typed; they just keep Save from acting.
  for (auto& c : std::vector<Case>{
           {long120, first80, true},
           {"   ", "   ", false},
       }) {
    std::string name;
    int saves = 0;
    platform::ui::HeadlessHost h(
        [&] {
          return platform::ui::View(RenameWorkspaceView{platform::ui::Binding<std::string>::to(name),
                                                        std::nullopt, [] {}, [&] { ++saves; }});
        },
        {440, 300});
    auto fields = h->findAll(platform::ui::Query::role("textField"));
    ASSERT_EQ(fields.size(), 1u);
    auto f = fields[0].frame;
    platform::ui::Point p{f.x + f.width / 2, f.y + f.height / 2};
    h->handle(platform::ui::MouseDown{p});
    h->handle(platform::ui::MouseUp{p});
    h->typeText(c.typed);
    h.settle();
    EXPECT_EQ(name, c.held);
    // The click's own result is left unchecked, because Save may be off; the counter shows whether
    // the callback ran.
    h->click(platform::ui::Query::text("Save"));
    EXPECT_EQ(saves, c.saves ? 1 : 0) << c.typed;
  }
}

}  // namespace
}  // namespace quarro::app
