// The attach flow on a headless window with the real machines and applications models against the fake
// orchestrator in virtual time: the direct attach and its refusals, the save-then-attach and its cancel,
// and which failure the dialog shows.
#include <gtest/gtest.h>
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeApplications.hpp"

#include "apps/ApplicationsViewModel.hpp"
#include "design/Palette.hpp"
#include "machines/AttachMachineFlow.hpp"
#include "machines/MachinesScreen.hpp"
#include "machines/tests/MachinesTestSupport.hpp"
#include "machines/tests/StaticWorkspaceListing.hpp"
#include "orchestrator/UrlSession.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app::machines_testing {
namespace {

using namespace platform::ui;

// One size only, so the dialog's default is m48 and a test needs to type just a name before it can
// attach. The 150 cents are the "$1.50/hr" in the button texts below.
Catalog sizes() {
  Catalog c;
  CatalogSize s;
  s.id = "m48";
  s.vramMb = 49152;
  s.vramLabel = "48 GB";
  s.ramLabel = "64 GB";
  s.gpu = "GPU M";
  s.hourlyCents = 150;
  c.sizes = {s};
  return c;
}

class AttachFlow : public ::testing::Test {
 protected:
  // Declared first because the fake, the HTTP client and both models are built from it. Members
  // are destroyed in reverse order, so the harness also outlives them all.
  MachinesHarness h;
  // Registered after the machines fake, so the machine list, attaching and the environment are its own.
  testing::FakeApplications apps{h.us};
  platform::net::HttpClient http{h.main.executor()};
  MachinesViewModel machines{h.services()};
  // Builds a fresh set of services on each call. The fixture's own model uses one, and the
  // machines page test uses another for a second model that starts empty.
  ApplicationsViewModel::Services appsServices() {
    ApplicationsViewModel::Services s;
    s.main = h.main;
    s.clock = h.clock;
    s.clients.session = urlSession(http);
    // The URL is copied into the callback when the services are built, and the region argument is
    // ignored, so every region leads to the one fake.
    s.clients.baseUrl = [url = h.us.baseUrl()](std::optional<std::string_view>) { return url; };
    s.track = [](std::string, AnalyticsEvent::Params) {};
    return s;
  }
  ApplicationsViewModel applications{appsServices()};
  int closes = 0;
  // Empty unless a test fills it. With an empty list the dialog takes the versions from the
  // applications model.
  std::vector<EnvVersion> versions;

  void SetUp() override {
    apps.setCatalog(Doc::parse(R"({"categories": [], "apps": [{"id": "comfyui", "name": "ComfyUI"}]})"));
    // ComfyUI was installed after v3 was saved.
    apps.setApplications("w1", Doc::parse(R"({"capable": true, "current_version": 3, "installed": ["comfyui"],
                                            "snapshots": {"3": {"known": true, "apps": []}}})"));
    // Versions 2 and 3 are completed and 3 is current, so the next save becomes v4, the number in
    // the button texts.
    apps.setEnvironment("w1", Doc::parse(R"({"versions": [{"version": 2, "completed": true},
                                                         {"version": 3, "completed": true}], "current": 3})"));
    // Both models are loaded before a dialog opens, so the warning about the application missing
    // from v3 can be there on the first draw.
    h.run(machines.load(h.session, {{"w1", std::nullopt}}));
    h.run(applications.load(h.session, "w1", std::nullopt));
  }
  // Both models are stopped while the harness, the fake and the client they were built on still
  // exist.
  void TearDown() override {
    machines.stop();
    applications.stop();
  }

  // Opens the flow and types a valid name, so the footer buttons can be pressed at once. The page
  // reads `versions` through the fixture each time it is built, so a test can change it before
  // calling this. Closing only raises `closes`; nothing removes the dialog from the host, and its
  // texts can still be checked afterwards.
  std::unique_ptr<HeadlessHost> open() {
    auto page = [this] {
      return View(AttachMachineFlow{
                      "w1", sizes(), 3, versions, {}, &machines, &applications, [this] { ++closes; }, h.main})
          .modifier(paletteTheme());
    };
    auto host = std::make_unique<HeadlessHost>(h.main, h.clock, page, Size{1280, 800});
    host->settle();
    (*host)->click(Query::label("Name"));
    (*host)->typeText("train");
    host->settle();
    return host;
  }
  bool shows(HeadlessHost& host, const std::string& text) {
    return host->find(Query::text(text)).has_value();
  }
  // Settles the models first and the window second, so the window is drawn from what the press has
  // already changed. A failed assertion leaves this helper only; the calling test goes on.
  void press(HeadlessHost& host, const std::string& text) {
    ASSERT_TRUE(host->click(Query::text(text))) << text;
    h.settle();
    host.settle();
  }
};

// The body carries no env_version: attaching on the current version is expressed by leaving the
// field out. Compare the save-then-attach test, where the new version is named.
TEST_F(AttachFlow, AttachAnywayStartsTheMachineOnTheCurrentVersionAndCloses) {
  auto host = open();
  ASSERT_TRUE(shows(*host, "ComfyUI is not in v3"));
  press(*host, "Attach with v3 anyway");
  h.drive([&] { return closes > 0; });
  ASSERT_EQ(apps.attached().size(), 1u);
  EXPECT_EQ(apps.attached()[0], Doc::parse(R"({"name": "train", "size_id": "m48"})"));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(machines.workspace("w1").machines.size(), 1u);  // read again after the attach
}

// The 300 ms delay keeps the first request under way while the second click arrives. Both clicks
// have to land on the button, and still one request, one close and no error may result.
TEST_F(AttachFlow, ASecondPressWhileAnAttachRunsSendsNothing) {
  apps.delay("POST", "/v1/workspaces/*/machines", std::chrono::milliseconds(300), 1);
  auto host = open();
  ASSERT_TRUE((*host)->click(Query::text("Attach with v3 anyway")));
  host->settle();
  ASSERT_TRUE((*host)->click(Query::text("Attach with v3 anyway")));
  // The close proves that the first attach finished. The settle after it gives a second request,
  // had one been queued, the chance to show up in the count.
  h.drive([&] { return closes > 0; });
  h.settle();
  EXPECT_EQ(apps.attached().size(), 1u);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(machines.actionError->contains("w1"));
}

// A failure either closes the dialog and leaves a note on the machines model, or keeps it open
// with a sentence. The server's "no room for that size" is shown as "No room for that size.", and
// an empty body gives the general sentence. The 402 and 409 answers with a known code take the
// note road.
TEST_F(AttachFlow, RefusalsWithANoteCloseOtherFailuresStayInTheDialog) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool closes;
    std::string shown;
  };
  const Case cases[] = {
      {"a server message", 500, R"({"error":"no room for that size"})", false, "No room for that size."},
      {"no message", 500, "", false, "Couldn't attach a machine."},
      {"waiting for a card", 402,
       R"({"code":"workspace_unpaid","error":"card","checkout_url":"https://pay.test/1"})", true, ""},
      {"machine limit", 409, R"({"code":"machine_limit","limit":2,"error":"two already run"})", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by the cases, so the count starts again for each. The two cases that
    // expect no note also run before the two that leave one.
    closes = 0;
    apps.refuse("POST", "/v1/workspaces/*/machines", c.status, c.body, 1);
    auto host = open();
    press(*host, "Attach with v3 anyway");
    h.settle();
    host->settle();
    EXPECT_EQ(closes, c.closes ? 1 : 0);
    if (!c.shown.empty()) {
      EXPECT_TRUE(shows(*host, c.shown)) << c.shown;
    }
    // The sentence is the dialog's alone; the notes stay for the machines section.
    EXPECT_FALSE(machines.actionError->contains("w1"));
    // A note exists exactly when the dialog closed, so the reason for the refusal is shown in one
    // place or the other.
    EXPECT_EQ(machines.hasRefusalNote("w1"), c.closes);
  }
}

// Cancelling has to end the wait for the save as well as close the dialog. The save itself is
// already with the orchestrator and may still complete; what must not follow is an attach.
TEST_F(AttachFlow, CancelWhileSavingStopsTheAttach) {
  auto host = open();
  press(*host, "Save as v4 and attach · $1.50/hr");
  // The workspace id is in attachSaving for as long as the save is awaited, so this waits until
  // the request has really begun.
  h.drive([&] { return applications.attachSaving->contains("w1"); });
  host->settle();
  EXPECT_TRUE(shows(*host, "Saving v4. The machine starts when the save finishes, in about three minutes."));
  EXPECT_FALSE(shows(*host, "Attach with v3 anyway"));
  press(*host, "Cancel");
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(applications.attachSaving->contains("w1"));
  // Completes the save after the cancel, then moves the virtual clock twice by five seconds. A
  // wait that was still alive would see v4 finished and attach a machine, and the empty list below
  // would catch it.
  apps.completeVersion("w1", 4);
  h.clock.advance(std::chrono::seconds(5));
  h.settle();
  h.clock.advance(std::chrono::seconds(5));
  h.settle();
  EXPECT_TRUE(apps.attached().empty());
  EXPECT_FALSE(applications.attachError->contains("w1"));
}

// Escape has to do the same as the Cancel button in both states: one close and no save left
// waiting. The attach list is checked once after the loop, because it has to stay empty through
// both rounds.
TEST_F(AttachFlow, EscapeIsCancelWhetherIdleOrSaving) {
  for (bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "saving" : "idle");
    closes = 0;
    auto host = open();
    if (saving) {
      press(*host, "Save as v4 and attach · $1.50/hr");
      ASSERT_TRUE(h.drive([&] { return applications.attachSaving->contains("w1"); }));
      host->settle();
    }
    (*host)->pressKey(Key::escape);
    h.settle();
    host->settle();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(applications.attachSaving->contains("w1"));
  }
  EXPECT_TRUE(apps.attached().empty());
}

// The body names env_version 4, so the machine starts on the version just saved even though the
// dialog was opened with 3 as the current one.
TEST_F(AttachFlow, SaveThenAttachAttachesOnTheNewVersion) {
  auto host = open();
  press(*host, "Save as v4 and attach · $1.50/hr");
  h.drive([&] { return applications.attachSaving->contains("w1"); });
  apps.completeVersion("w1", 4);
  // Time in the harness is virtual: without this step the clock would stand still, and a save that
  // is checked at intervals would not be looked at again.
  h.clock.advance(std::chrono::seconds(5));
  h.drive([&] { return closes > 0; });
  ASSERT_EQ(apps.attached().size(), 1u);
  EXPECT_EQ(apps.attached()[0], Doc::parse(R"({"name": "train", "size_id": "m48", "env_version": 4})"));
}

// The refusal covers one request. The inner block destroys the first window before the second
// opens, but the applications model lives on. The sentence can therefore be gone only if the error
// was cleared from the model as well.
TEST_F(AttachFlow, AFailedSaveIsShownOnceAndGoneOnReopening) {
  apps.refuse("POST", "/v1/workspaces/*/environment", 500, "", 1);
  {
    auto host = open();
    press(*host, "Save as v4 and attach · $1.50/hr");
    h.drive([&] { return applications.attachError->contains("w1"); });
    host->settle();
    EXPECT_TRUE(shows(*host, "Couldn't save the workspace."));
    EXPECT_EQ(closes, 0);
  }
  auto again = open();
  EXPECT_FALSE(shows(*again, "Couldn't save the workspace."));
  EXPECT_FALSE(applications.attachError->contains("w1"));
}

// With no versions passed in, v2 comes from the applications model, which loaded 2 and 3. With a
// list holding only the current v3 there is nothing to change to, so the second dialog has no
// Change button.
TEST_F(AttachFlow, WithoutVersionsOfItsOwnTheDialogListsTheApplicationsModels) {
  auto host = open();
  press(*host, "Change");
  EXPECT_TRUE(shows(*host, "v2"));
  versions = {{.version = 3, .completed = true}};
  auto own = open();
  EXPECT_FALSE(shows(*own, "Change"));
}

// Goes through the whole page instead of the flow alone, from the header button to the attach
// request.
TEST_F(AttachFlow, TheMachinesPageLoadsTheApplicationsAndItsHeaderOpensTheFlow) {
  apps.setMachines("w1", Doc::parse(R"({"machines": [], "limit": 2, "current_env": 3})"));
  h.run(machines.load(h.session, {{"w1", std::nullopt}}));
  // The fixture's own model was loaded in SetUp, so it would hide a page that forgets to load.
  // This one starts empty, and its view can be filled only by the page's task.
  ApplicationsViewModel fresh{appsServices()};
  StaticWorkspaceListing listing;
  listing.cards =
      std::vector<WorkspaceListing::Card>{{"w1", std::nullopt, "Render farm", false, std::nullopt}};
  listing.sizes = sizes();
  HeadlessHost page(h.main, h.clock,
                    [&] {
                      MachinesScreen screen{h.session, &listing, &machines, "w1", [] {},
                                            nullptr,   {},       {},        "me", h.main};
                      screen.applications = &fresh;
                      return View(screen).modifier(paletteTheme());
                    },
                    {1280, 800});
  // The page's own load task reads the workspace's applications.
  ASSERT_TRUE(h.drive([&] {
    page.settle();
    return fresh.workspace("w1").view.has_value();
  }));
  ASSERT_TRUE(page->click(Query::text("Attach a machine")));
  page.settle();
  page->click(Query::label("Name"));
  page->typeText("train");
  page.settle();
  EXPECT_TRUE(shows(page, "ComfyUI is not in v3"));
  press(page, "Attach with v3 anyway");
  // The dialog counts as closed once its first section heading is gone. The page is settled inside
  // the condition because a change in the models shows up only after a redraw.
  ASSERT_TRUE(h.drive([&] {
    page.settle();
    return !shows(page, "1 · Name");
  }));
  ASSERT_EQ(apps.attached().size(), 1u);
  EXPECT_EQ(apps.attached()[0], Doc::parse(R"({"name": "train", "size_id": "m48"})"));
}

}  // namespace
}  // namespace quarro::app::machines_testing
