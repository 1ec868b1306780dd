// The workspace page with the app's neighbours against the fake orchestrator: the page shows the applications
// section and the header's save button, the button opens the save dialog, and the snapshots page shows the
// saved versions.
#include "shell/ShellNeighbours.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/testing/FakeWorkspaceWatch.hpp"

#include "apps/tests/AppsTestSupport.hpp"
#include "design/Palette.hpp"
#include "workspaces/WorkspaceNeighbours.hpp"
#include "workspaces/WorkspaceScreen.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using namespace apps_testing;

// Builds the workspace page with its ShellNeighbours over view models that talk to the harness's
// fake server, and checks it by the texts it shows. SetUp first seeds the server's answers, then
// creates and loads the workspaces model, and last makes the neighbours that join the models. A
// test then calls show to open a window on one section, and settle to let requests and page catch
// up with each other. The neighbours belong to the fixture and not to the window, so a test can
// read a flag such as confirmingSave while the page uses it.
class ShellNeighboursAppsTest : public ::testing::Test {
 protected:
  // Comes first because members below are built from it. They are destroyed in the reverse order,
  // so the harness outlasts them.
  AppsHarness h;
  testing::FakeWorkspaceWatch watch{h.fake};
  platform::net::HttpClient http{h.main.executor()};
  platform::defaults::DefaultsStore defaults;
  std::shared_ptr<WorkstationsViewModel> workspaces;
  std::shared_ptr<ApplicationsViewModel> apps = std::make_shared<ApplicationsViewModel>(h.services());
  std::shared_ptr<MachinesViewModel> machines = std::make_shared<MachinesViewModel>();
  std::unique_ptr<ShellNeighbours> neighbours;
  std::unique_ptr<HeadlessHost> host;

  void SetUp() override {
    h.fake.addWorkstation(R"({"id":"ws-1","name":"Render farm","status":"running"})");
    // Versions 1 and 2 are both completed and 2 is current. The tests' "v2", the earlier versions
    // and the name of the next save, 2 + 1 = "v3", follow from this.
    h.apps.setEnvironment("ws-1", Doc::parse(R"({"versions": [{"version": 1, "completed": true},
        {"version": 2, "completed": true}], "retention": 5, "current": 2})"));
    h.apps.setMachines("ws-1", Doc::parse(R"({"machines": [], "limit": 3})"));
    h.apps.setApplications("ws-1", Doc::parse(R"({"rows": [], "installed": [], "capable": true,
        "current_version": 2})"));
    auto catalog = demoCatalog();
    for (auto& app : catalog["apps"]) app.erase("logo_path");  // logos go through the app's shared cache
    h.apps.setCatalog(catalog);

    WorkstationsViewModel::Services s;
    s.clock = h.clock;
    s.clients.session = urlSession(http);
    s.main = h.main;
    s.defaults = defaults;
    s.bestRegion = [](UrlSession) -> Async<std::string> { co_return std::string("us-east-1"); };
    s.openUrl = [](const std::string&) {};
    s.webBaseUrl = "https://web.quarro.test";
    std::string url = h.fake.baseUrl();
    s.clients.baseUrl = [url](std::optional<std::string_view>) { return url; };
    workspaces = std::make_shared<WorkstationsViewModel>(s);
    // Loaded before a window opens, so that the page finds ws-1 in the model when it is first
    // shown.
    h.run(workspaces->load(h.session));
    neighbours = std::make_unique<ShellNeighbours>(
        ShellNeighbours::Services{.model = workspaces,
                                  .machines = machines,
                                  .applications = apps,
                                  .auth = h.session,
                                  .environment = std::make_shared<EnvironmentViewModel>(h.envServices()),
                                  .main = h.main});
  }
  // The view holds raw pointers to the workspaces model and the neighbours, so the window is
  // closed while both still exist.
  void TearDown() override { host.reset(); }
  void show(WorkspaceSection section) {
    // A second call builds the new window before the assignment destroys the earlier one, so for a
    // moment both stand on the same neighbours.
    host = std::make_unique<HeadlessHost>(
        h.main, h.clock,
        [this, section] {
          return View(WorkspaceScreen{h.session,
                                      workspaces.get(),
                                      neighbours.get(),
                                      std::string("ws-1"),
                                      section,
                                      {},
                                      h.main})
              .modifier(paletteTheme());
        },
        Size{1280, 1400});
    settle();
  }
  void settle() {
    // One pass may not be enough: a reply changes the page, and the page, once rebuilt, may ask
    // for more. Three rounds is a fixed number and not a wait for a condition, so a longer chain
    // of requests would need more.
    for (int i = 0; i < 3; ++i) {
      h.settle();
      host->settle();
    }
  }
  bool has(const std::string& text) { return (*host)->find(Query::text(text)).has_value(); }
};

TEST_F(ShellNeighboursAppsTest, ThePageShowsTheSectionAndItsSaveButtonOpensTheDialog) {
  show(WorkspaceSection::workspace);
  EXPECT_TRUE(has("Apps"));
  EXPECT_TRUE(has("Set up here. Render on a machine."));
  ASSERT_TRUE(has("Save as v3"));
  // The header's button and the section's dialog share the page's flag.
  ASSERT_TRUE((*host)->click(Query::text("Save as v3")));
  settle();
  EXPECT_TRUE(neighbours->confirmingSave.get());
  ASSERT_TRUE(has("Save this as the environment"));
  EXPECT_TRUE(has("Everything installed since v2, and your dotfiles"));
  (*host)->click(Query::text("Cancel"));
  settle();
  EXPECT_FALSE(neighbours->confirmingSave.get());
}

TEST_F(ShellNeighboursAppsTest, TheSnapshotsPageShowsTheSavedVersions) {
  show(WorkspaceSection::snapshots);
  EXPECT_TRUE(has("v2"));
  EXPECT_TRUE(has("Earlier versions"));
  EXPECT_TRUE(has("Save as v3"));
  // A workspace whose versions are not known has no button.
  EXPECT_FALSE(neighbours->saveEnvironmentButton("ws-gone"));
}

TEST_F(ShellNeighboursAppsTest, Showcase) {
  // The pictures go to the build folder for people to look at. Nothing compares them; the check is
  // that each PNG was written.
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    show(WorkspaceSection::workspace);
    // The appearance changes after show has already settled, so the page needs another settle
    // before the picture is taken.
    host->window().setAppearance(appearance);
    settle();
    auto written =
        (*host)->writePng((folder / (std::string("apps-workspace-page-") + name + ".png")).string());
    EXPECT_TRUE(written) << name;
  }
}

}  // namespace
}  // namespace quarro::app
