// The applications section of a workspace page against the fake orchestrator in virtual time: what shows
// for each kind of record, the unsaved notice and its blocked texts, the card actions, the save, attach and
// log sheets, and the reloads when the queue empties.
#include "apps/WorkspaceApplicationsBlock.hpp"

#include <gtest/gtest.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "AppsTestSupport.hpp"
#include "design/Palette.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using namespace apps_testing;
using namespace std::chrono_literals;

const std::string kWs = "ws-1";
// The tests take this sentence as the sign that the setup checklist is on screen.
const std::string kChecklist = "Set up here. Render on a machine.";

// Gives a record with one saved and one unsaved application, changed by a merge patch. Objects
// merge key by key but arrays are replaced whole, so a patch with "rows" must list every row it
// wants to keep.
Doc appsWith(std::string extra) {
  auto doc = Doc::parse(R"({"rows": [{"id": "blender", "state": "saved", "saved_in": 2},
                                     {"id": "cuda", "state": "installed"}],
                            "installed": ["blender", "cuda"], "unsaved": ["cuda"], "operations": [],
                            "capable": true, "current_version": 2})");
  // An empty text is not valid JSON, so it stands for "no change" and is never parsed.
  if (!extra.empty()) doc.merge_patch(Doc::parse(extra));
  return doc;
}

// The demo catalogue without logo paths: a logo goes through the app's one shared cache, which these tests'
// own executors never drive.
void withoutLogos(AppsHarness& h) {
  // Has to run before the section first reads the catalogue, or the logo paths would already be in
  // the model.
  auto catalog = demoCatalog();
  for (auto& app : catalog["apps"]) app.erase("logo_path");
  h.apps.setCatalog(catalog);
}

// Shows the section inside a small page whose inputs are plain members. SetUp only scripts the
// fake, so a test can still replace a record before show() builds the page and sends the first
// reads.
class ApplicationsBlockTest : public ::testing::Test {
 protected:
  // Declared before the models because both are built from its services.
  AppsHarness h;
  ApplicationsViewModel apps{h.services()};
  EnvironmentViewModel env{h.envServices()};
  std::map<std::string, std::int64_t> machinesEnv;  // what the machines model knows
  // An unknown workspace gives 0, meaning the machines model has no version to offer.
  std::int64_t envOf(const std::string& id) const {
    auto found = machinesEnv.find(id);
    return found == machinesEnv.end() ? 0 : found->second;
  }
  WorkstationCardData card;
  // A copy of the page's flag, refreshed on each rebuild, so it is current only after settle().
  bool confirming = false;
  // A plain member that nothing observes: changing it shows no effect until something the page
  // reads causes a rebuild.
  bool shown = true;
  std::vector<std::string> heard;  // the page's handler, with the list reads it had seen by then
  // Gets an entry each time the attach sheet is built, which may be more than once per opening, so
  // tests look at the last entry and not at the count.
  std::vector<AttachMachineSheets::Flow> flows;
  // Declared last so that it is destroyed first, while the models and members its page refers to
  // still exist.
  std::unique_ptr<HeadlessHost> host;

  void SetUp() override {
    card.id = kWs;
    card.status = WorkstationStatus::running;
    h.fake.addWorkstation(R"({"id":"ws-1","name":"Render farm","status":"running"})");
    h.apps.setEnvironment(kWs, Doc::parse(R"({"versions": [{"version": 1, "completed": true},
        {"version": 2, "completed": true}], "retention": 5, "current": 2})"));
    h.apps.setMachines(kWs, Doc::parse(R"({"machines": [], "limit": 3})"));
    h.apps.setApplications(kWs, appsWith(""));
    withoutLogos(h);
  }
  // Builds the page and lets the first reads land. Anything scripted in the fake after this is
  // seen only by a later read.
  void show() {
    host = std::make_unique<HeadlessHost>(
        h.main, h.clock,
        [this] {
          return Component([this](BuildContext& ctx) -> View {
            auto flag = ctx.state(false);
            confirming = flag.get();
            // Leaving the section out of the tree is what takes it off the page; the root
            // component and its flag stay.
            if (!shown) return Text("elsewhere");
            // Replaces the real attach sheet with a single button, so a test can inspect what the
            // sheet was given and close it.
            AttachMachineSheets sheets{.flow = [this](const AttachMachineSheets::Flow& f) {
              flows.push_back(f);
              return View(Button("Close attach", f.onClose));
            }};
            return ScrollView(View(WorkspaceApplicationsBlock{
                                       h.session, card, &apps, &env,
                                       [this](const std::string& id) { return envOf(id); }, std::nullopt,
                                       [](const std::string&) { return true; }, flag,
                                       [this] {
                                         // Stores the number of list reads at the moment of the
                                         // call, which later shows whether the call came before or
                                         // after a reload.
                                         heard.push_back(std::to_string(h.count("GET", "/v1/workstations")));
                                       },
                                       sheets, h.main})
                                  .padding(24))
                .modifier(paletteTheme());
          });
        },
        Size{1280, 1600});
    settle();
  }
  // Requests finish first and the host then draws their results. Drawing can start new requests,
  // so a second round finishes and draws those as well.
  void settle() {
    h.settle();
    host->settle();
    h.settle();
    host->settle();
  }
  // Moves the clock through the host and then settles, so that polls falling due are answered and
  // drawn before the test goes on.
  void advance(std::chrono::seconds by) {
    host->advance(by);
    settle();
  }
  bool has(const std::string& text) { return (*host)->find(Query::text(text)).has_value(); }
};

// Hiding the setup swaps the checklist for a "Show setup steps" button, and a started machine
// removes that button too. A failed catalogue read costs only the cards, while a failed first read
// of the record leaves just the error text.
TEST_F(ApplicationsBlockTest, ShowsWhatTheRecordAllows) {
  struct Case {
    const char* name;
    std::function<void(AppsHarness&)> script;
    bool checklist, apps, showSetup;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"record and catalogue", [](AppsHarness&) {}, true, true, false, std::nullopt},
      {"no catalogue yet", [](AppsHarness& h) { h.apps.refuse("GET", "/v1/catalog/apps", 500); }, true, false,
       false, std::nullopt},
      {"setup hidden",
       [](AppsHarness& h) { h.apps.setApplications(kWs, appsWith(R"({"setup": {"hidden": true}})")); }, false,
       true, true, std::nullopt},
      {"machine started",
       [](AppsHarness& h) {
         h.apps.setApplications(kWs, appsWith(R"({"setup": {"hidden": true, "machine_started": true}})"));
       },
       false, true, false, std::nullopt},
      {"cannot run applications", [](AppsHarness& h) { h.apps.setUnsupported(kWs); }, false, false, false,
       std::nullopt},
      {"first read failed",
       [](AppsHarness& h) { h.apps.refuse("GET", "/v1/workspaces/*/applications", 500); }, false, false,
       false, "Couldn't read this workspace's applications."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness of its own for each case keeps refusals and records from leaking into the next
    // one.
    AppsHarness local;
    local.fake.addWorkstation(R"({"id":"ws-1","name":"Render farm","status":"running"})");
    local.apps.setApplications(kWs, appsWith(""));
    withoutLogos(local);
    // Runs after the defaults so that it can override them, and before the view exists so that the
    // first read already sees the change.
    c.script(local);
    ApplicationsViewModel a(local.services());
    EnvironmentViewModel e(local.envServices());
    HeadlessHost v(
        local.main, local.clock,
        [&] {
          // The lookup, callbacks and sheets are left empty because these cases only look at the
          // section and never click in it.
          return View(WorkspaceApplicationsBlock{local.session,
                                                 card,
                                                 &a,
                                                 &e,
                                                 nullptr,
                                                 std::nullopt,
                                                 {},
                                                 Binding<bool>::constant(false),
                                                 {},
                                                 {},
                                                 local.main})
              .modifier(paletteTheme());
        },
        Size{1280, 1600});
    local.settle();
    v.settle();
    EXPECT_EQ(v->find(Query::text(kChecklist)).has_value(), c.checklist);
    EXPECT_EQ(v->find(Query::text("Apps")).has_value(), c.apps);
    EXPECT_EQ(v->find(Query::label("Show setup steps")).has_value(), c.showSetup);
    if (c.text) {
      EXPECT_TRUE(v->find(Query::text(*c.text)));
    }
  }
}

// Version 2 is current and CUDA is not in it, so the notice offers "Save as v3". A workspace that
// can't be saved now keeps the button but explains why in its tooltip. Without a saved version, or
// with one being taken, there is no notice.
TEST_F(ApplicationsBlockTest, UnsavedNoticeAndWhySavingIsBlocked) {
  const std::string notice =
      "CUDA toolkit is not in v2. Save the workspace so the next machine you start has it.";
  struct Case {
    const char* name;
    std::string workstation;
    std::string environment;
    std::string applications;
    std::optional<std::string> button;  // the notice's button, none without a notice
    std::optional<std::string> blocked;
  };
  const std::string running = R"({"id":"ws-1","status":"running"})";
  const std::string saved =
      R"({"versions": [{"version": 1, "completed": true}, {"version": 2, "completed": true}],
                                "retention": 5, "current": 2})";
  const Case cases[] = {
      {"running", running, saved, "", "Save as v3", std::nullopt},
      {"paused", R"({"id":"ws-1","status":"paused"})", saved, "", "Save as v3",
       "The workspace is paused. Resume it to save its environment."},
      {"waiting for payment", R"({"id":"ws-1","status":"pending_payment"})", saved, "", "Save as v3",
       "The workspace is starting. Save its environment once it is up."},
      // The versions model knows only another workspace: none of its numbers or states apply here.
      {"another workspace's list", R"({"id":"ws-2","status":"paused"})", saved, "", "Save as v3",
       std::nullopt},
      {"never saved", running, R"({"versions": [], "retention": 5})", R"({"current_version": 0})",
       std::nullopt, std::nullopt},
      {"a version being taken", running,
       R"({"versions": [{"version": 2, "completed": true}, {"version": 3, "completed": false}], "current": 2})",
       "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppsHarness local;
    // The workspace's status comes from this list entry. If the entry is for ws-2, the model knows
    // no status for ws-1 and no blocked text may appear.
    local.fake.addWorkstation(c.workstation);
    local.apps.setEnvironment(kWs, Doc::parse(c.environment));
    // The patch for the never-saved case sets current_version to 0; the others pass an empty text
    // and keep 2.
    local.apps.setApplications(kWs, appsWith(c.applications));
    withoutLogos(local);
    ApplicationsViewModel a(local.services());
    EnvironmentViewModel e(local.envServices());
    HeadlessHost v(
        local.main, local.clock,
        [&] {
          return View(WorkspaceApplicationsBlock{local.session,
                                                 card,
                                                 &a,
                                                 &e,
                                                 nullptr,
                                                 std::nullopt,
                                                 {},
                                                 Binding<bool>::constant(false),
                                                 {},
                                                 {},
                                                 local.main})
              .modifier(paletteTheme());
        },
        Size{1280, 1600});
    local.settle();
    v.settle();
    // Searches for a fragment of the sentence in every node, so a notice naming another
    // application or version would also be caught where none is expected.
    bool anyNotice = false;
    for (const auto& n : v->allNodes())
      anyNotice = anyNotice || n.text.find(" is not in v") != std::string::npos;
    EXPECT_EQ(anyNotice, c.button.has_value());
    EXPECT_EQ(v->find(Query::text(notice)).has_value(), c.button.has_value());
    if (c.button) {
      // The button's name may be in its label or in its text, so both are compared. With several
      // matches the last one is kept.
      std::optional<NodeInfo> button;
      for (const auto& n : v->findAll(Query::role("button")))
        if (n.accessibilityLabel == *c.button || n.text == *c.button) button = n;
      ASSERT_TRUE(button);
      // Both sides are optional, so a case without a blocked text also proves that the button has
      // no tooltip.
      EXPECT_EQ(button->tooltip, c.blocked);
    }
    // The name is turned into a string because comparing two char pointers would compare
    // addresses.
    if (std::string(c.name) == "a version being taken") {
      EXPECT_TRUE(v->find(Query::text(
          "Saving v3. It takes about three minutes, and machines start from it once it is done.")));
    }
  }
}

// The last operation plans only vscode, so the failed comfyui row has no operation whose log could
// be opened.
TEST_F(ApplicationsBlockTest, CardActionsGoToTheModelAndALogOpensOnlyWithAnOperation) {
  h.apps.setApplications(kWs, appsWith(R"({"rows": [{"id": "blender", "state": "saved", "saved_in": 2},
      {"id": "cuda", "state": "installed"}, {"id": "comfyui", "state": "failed"}],
      "last_operation": {"id": "op-3", "status": "failed", "plan": ["vscode"]}})"));
  show();
  ASSERT_TRUE((*host)->click(Query::text("Install")));  // the first card without a row: VS Code
  settle();
  // Stops the test here if nothing was started, since the next lines index the first entry.
  ASSERT_EQ(h.apps.started().size(), 1u);
  EXPECT_EQ(h.apps.started()[0]["verb"], "install");
  EXPECT_EQ(h.apps.started()[0]["apps"], Doc::parse(R"(["vscode"])"));

  // ComfyUI failed, but no operation names it: the model says why and no sheet opens.
  ASSERT_TRUE((*host)->click(Query::text("View log")));
  settle();
  EXPECT_FALSE(has("Close"));
  // Must hold before the text is looked up with at(), which throws on a missing key.
  ASSERT_TRUE(apps.actionError->contains(kWs));
  EXPECT_TRUE(has(apps.actionError->at(kWs)));
}

// The order is proved by counting. If 2 list reads were made before the queue emptied, the page
// must have heard "2", and the count must be above 2 afterwards. A reload sent first would have
// made it hear a higher number.
TEST_F(ApplicationsBlockTest, TheQueueEmptyingTellsThePageBeforeTheEnvironmentReloads) {
  h.apps.setApplications(kWs, appsWith(R"({"rows": [{"id": "blender", "state": "installing"}],
      "operations": [{"id": "op-9", "status": "running", "plan": ["blender"], "current": "blender"}]})"));
  show();
  EXPECT_TRUE(heard.empty());  // the first value is no change
  const int listReads = h.count("GET", "/v1/workstations");
  h.apps.finishQueue(kWs);
  // The section learns of the empty queue only from its next poll, so the clock has to move.
  advance(3s);
  // Comparing the whole vector also proves that the page was told exactly once.
  ASSERT_EQ(heard, std::vector<std::string>{std::to_string(listReads)});
  EXPECT_GT(h.count("GET", "/v1/workstations"), listReads);
}

TEST_F(ApplicationsBlockTest, SaveFromTheChecklistClearsTheErrorSavesAndRereads) {
  show();
  // Sets the model's values directly, which puts the error on screen without having to make a save
  // fail.
  env.saveError = std::map<std::string, std::string>{{kWs, "Couldn't save the environment."}};
  settle();
  EXPECT_TRUE(has("Couldn't save the environment."));
  env.saving = std::set<std::string>{kWs};
  settle();
  EXPECT_FALSE(has("Couldn't save the environment."));  // hidden while a save is in flight
  env.saving = std::set<std::string>{};
  settle();

  ASSERT_TRUE((*host)->click(Query::text("Save as v3")));
  settle();
  EXPECT_TRUE(confirming);
  // Opening the dialog drops the old error, so it can't be taken for the result of the save about
  // to start.
  EXPECT_FALSE(env.saveError->contains(kWs));
  ASSERT_TRUE(has("Save this as the environment"));
  // Counted after the dialog is open, so that a higher number later comes from saving and not from
  // opening it.
  const int reads = h.count("GET", "/v1/workspaces/ws-1/applications");
  (*host)->click(Query::label("What changed"));
  (*host)->typeText("CUDA");
  // The dialog's own button is the last one drawn, over the checklist's.
  auto buttons = (*host)->findAll(Query::text("Save as v3"));
  ASSERT_FALSE(buttons.empty());
  // Clicks by position, 4 units inside the top left corner, because a search by text could hit the
  // checklist's button of the same name underneath.
  const Point at{buttons.back().frame.x + 4, buttons.back().frame.y + 4};
  (*host)->handle(MouseDown{at});
  (*host)->handle(MouseUp{at});
  settle();
  EXPECT_FALSE(confirming);
  // The typed note must arrive with the newest version in the fake, which shows that the dialog
  // sent its field and not just the save.
  EXPECT_EQ(h.apps.environment(kWs)["versions"].back().value("description", ""), "CUDA");
  EXPECT_GT(h.count("GET", "/v1/workspaces/ws-1/applications"), reads);
}

// The machines model says 4 and the record says 2, and the sheet must get the higher one. Taking
// the record's value would attach a machine on an older environment.
TEST_F(ApplicationsBlockTest, AttachGetsTheNewerVersionAndClosingRereads) {
  machinesEnv[kWs] = 4;
  // Marks the two earlier setup steps as done, leaving the checklist at the step that attaches a
  // machine.
  h.apps.setApplications(kWs, appsWith(R"({"setup": {"apps_installed": true, "snapshot_saved": true}})"));
  show();
  ASSERT_TRUE((*host)->click(Query::text("Attach a machine")));
  settle();
  // Checked first because back() on an empty vector is undefined.
  ASSERT_EQ(flows.size() > 0, true);
  EXPECT_EQ(flows.back().workspaceId, kWs);
  EXPECT_EQ(flows.back().currentEnv, 4);  // the machines model knows a newer one than the record's 2
  EXPECT_EQ(flows.back().versions.size(), 2u);
  const int reads = h.count("GET", "/v1/workspaces/ws-1/applications");
  (*host)->click(Query::text("Close attach"));
  settle();
  EXPECT_FALSE(has("Close attach"));
  EXPECT_GT(h.count("GET", "/v1/workspaces/ws-1/applications"), reads);
}

// The trigger is a change of the current version in the environment model, from 2 to 3. The
// applications record in the fake still says 2, so the extra read can't come from the record
// itself.
TEST_F(ApplicationsBlockTest, ANewCurrentVersionRereadsTheApplications) {
  show();
  const int reads = h.count("GET", "/v1/workspaces/ws-1/applications");
  h.run(env.load(h.session));  // the same current version: nothing to re-read
  settle();
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), reads);
  h.apps.setEnvironment(kWs, Doc::parse(R"({"versions": [{"version": 1, "completed": true},
      {"version": 2, "completed": true}, {"version": 3, "completed": true}], "retention": 5, "current": 3})"));
  h.run(env.load(h.session));
  settle();
  // Exactly one more read: a change must not set off a second one.
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-1/applications"), reads + 1);
}

// The card is a plain member, so the new id reaches the section only through a rebuild. It must
// then load ws-2 itself, since nothing else here asks for it.
TEST_F(ApplicationsBlockTest, AnotherWorkspaceIsLoadedWhenThePageSwitchesToIt) {
  show();
  EXPECT_EQ(h.count("GET", "/v1/workspaces/ws-2/applications"), 0);
  card.id = "ws-2";
  env.saving = std::set<std::string>{};  // a change the section reads rebuilds it for the new card
  settle();
  EXPECT_GE(h.count("GET", "/v1/workspaces/ws-2/applications"), 1);
  EXPECT_TRUE(apps.byWorkspace->contains("ws-2"));
}

// A running operation keeps the applications model polling. That is checked before leaving, so the
// later false shows that polling stopped and not that it never began.
TEST_F(ApplicationsBlockTest, LeavingStopsBothModelsPolling) {
  h.apps.setApplications(kWs, appsWith(R"({"rows": [{"id": "blender", "state": "installing"}],
      "operations": [{"id": "op-9", "status": "running", "plan": ["blender"], "current": "blender"}]})"));
  show();
  EXPECT_TRUE(apps.isPolling(kWs));
  shown = false;
  env.saving = std::set<std::string>{};  // a change the root reads rebuilds it without the section
  settle();
  EXPECT_FALSE(apps.isPolling(kWs));
  EXPECT_FALSE(env.isPolling());
}

}  // namespace
}  // namespace quarro::app
