// The setup steps of a workspace's applications: the checklist in two phases, the notice about
// applications that are not saved yet, the show-setup button and an error strip; the log of a failed install;
// a workspace's saved versions (pending, current and earlier, or nothing saved yet) with the save and
// describe dialogs, and the environment block's error.
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/Builders.hpp"

#include "AppShotFeatures.hpp"
#include "apps/AppLogView.hpp"
#include "apps/AppLogoTile.hpp"
#include "apps/AppsCatalogView.hpp"
#include "apps/ChecklistCard.hpp"
#include "apps/SaveEnvironmentButton.hpp"
#include "apps/WorkspaceApplicationsBlock.hpp"
#include "apps/WorkspaceEnvironmentBlock.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "machines/AttachMachineView.hpp"

namespace quarro::testing::appshots {
namespace {

using namespace platform::ui;
using Phase = app::AppsChecklist::Phase;
using platform::dispatch::Async;

// Every route of these pages sits under this prefix of the fake, so no other page's data reaches them.
constexpr const char* prefix = "/apps-shots";

// Answers the same token on every call, with no sign-in or refresh. It must be the account's
// token, since the fake orchestrator refuses others.
class ShotSession : public app::SignedInSession {
 public:
  explicit ShotSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// Wraps a body as a JSON answer of the fake. The status is 200 unless given, as for the 503 of the
// failing workspace list.
Reply json(std::string body, int status = 200) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// The models of one rendering, on the fake under `base` (the prefix, or a prefix of a failing list).
struct EnvironmentModels {
  // Stays the first member: members are destroyed in reverse order, so the client outlives the
  // view models and the logo cache, which send through a session made from a reference to it.
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<ShotSession> session;
  std::unique_ptr<app::EnvironmentViewModel> environment;
  std::unique_ptr<app::ApplicationsViewModel> applications;
  std::unique_ptr<app::AppLogoCache> logos;  // on this rendering's connection and executor
};

// Builds a fresh set of models for one opening of a page, so nothing loaded or clicked in one
// rendering carries over to the next. The result is shared because the view functions capture it
// by copy, and those copies keep the models alive while the page is shown.
std::shared_ptr<EnvironmentModels> environmentModels(ShotContext& c, const std::string& base) {
  auto m = std::make_shared<EnvironmentModels>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<ShotSession>(c.account().token);
  app::EnvironmentViewModel::Services services;
  services.main = c.main;
  services.clock = c.clock;
  services.clients.session = app::urlSession(*m->http);
  auto url = c.fakes.orchestrator.baseUrl() + base;
  // Answers the same address whatever it is asked for. The string is captured by value because the
  // function outlives this call. With the usual base a request for /v1/workstations arrives at the
  // fake as /apps-shots/v1/workstations.
  services.clients.baseUrl = [url](std::optional<std::string_view>) { return url; };
  m->environment = std::make_unique<app::EnvironmentViewModel>(services);
  app::ApplicationsViewModel::Services apps;
  apps.main = c.main;
  apps.clock = c.clock;
  // Both view models use the same clients, so they read the same seeded workspaces under the same
  // base.
  apps.clients = services.clients;
  // Analytics events are dropped; a rendering must not report any.
  apps.track = [](std::string, app::AnalyticsEvent::Params) {};
  m->applications = std::make_unique<app::ApplicationsViewModel>(apps);
  m->logos =
      std::make_unique<app::AppLogoCache>(app::AppLogoCache::Services{services.clients.session, c.clock});
  return m;
}

// The applications section of a running workspace, as the workspace page shows it under its summary.
std::function<View()> applicationsPage(ShotContext& c) {
  // The models are made here, once per opening, and not in the returned function: the host calls
  // that one on every rebuild, and new models each time would throw away what had been loaded.
  auto m = environmentModels(c, prefix);
  app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
  return [m, main] {
    return Component([m, main](BuildContext& ctx) {
      auto confirming = ctx.state(false);
      // The card is filled in by hand instead of read from the workspace list. Its id has to be
      // the one the ws-studio routes are seeded under, or the block would ask for a workspace the
      // fake has no data for.
      app::WorkstationCardData card;
      card.id = "ws-studio";
      card.status = app::WorkstationStatus::running;
      // The block and the logo key receive raw pointers to the models. They stay valid because the
      // component's function holds m.
      return ScrollView(app::WorkspaceApplicationsBlock{m->session,
                                                        card,
                                                        m->applications.get(),
                                                        m->environment.get(),
                                                        nullptr,
                                                        std::nullopt,
                                                        {},
                                                        confirming,
                                                        [] {},
                                                        {},
                                                        main}
                            .body()
                            .padding(EdgeInsets{32, 32, 40, 32}))
          .environment<app::AppLogoCacheKey>(m->logos.get());
    });
  };
}

// The machines feature's sheet for starting a machine on a chosen version, as the app hands it out.
app::AttachMachineSheets attachSheets() {
  app::AttachMachineSheets sheets;
  // Copies what the environment block offers into the machines feature's own view, so the sheet in
  // the picture is the real one. onCancel is handed through so that the view can close it.
  sheets.sheet = [](const app::AttachMachineSheets::Sheet& sheet) -> View {
    app::AttachMachineView view;
    view.catalog = sheet.catalog;
    view.currentEnv = sheet.currentEnv;
    view.pinnedEnv = sheet.pinnedEnv;
    view.versions = sheet.versions;
    view.error = sheet.error;
    view.onCancel = sheet.onCancel;
    return view;
  };
  return sheets;
}

// The snapshots page of a workspace: the save button in the header, the environment block under it.
std::function<std::function<View()>(ShotContext&)> versionsPage(std::string workspace,
                                                                std::string base = prefix) {
  // Answers a function for ShotPage::open, which runs long after registration; hence workspace and
  // base are captured by value. A different base points the same page at other routes, which is
  // how the error page gets its failing list.
  return [workspace, base](ShotContext& c) -> std::function<View()> {
    auto m = environmentModels(c, base);
    app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
    return [m, workspace, main] {
      // The page's flag as view state, so setting it shows the dialog.
      return Component([m, workspace, main](BuildContext& ctx) {
        // One flag goes to both the save button in the header and the environment block below, so
        // a click on the button can bring up the dialog over the block.
        auto confirming = ctx.state(false);
        View save;
        // The view model has no entry for the workspace until its list has been read, so the
        // lookup is repeated on each rebuild and the header goes without a button until then.
        if (auto entry = m->environment->entry(workspace))
          save = View(app::SaveEnvironmentButton{*entry, m->environment.get(), confirming}).fixedSize();
        return ScrollView(
            VStack(24, HAlign::leading,
                   app::PageHeaderRow{"Snapshots",
                                      "Every machine starts from one. Save the workspace to make a new one.",
                                      save},
                   app::WorkspaceEnvironmentBlock{m->session, workspace, m->environment.get(), confirming,
                                                  attachSheets(), main})
                .padding(EdgeInsets{32, 32, 40, 32}));
      });
    };
  };
}

// Runs at registration, before any page opens. The three workspaces carry different stories:
// ws-apps has versions 1 to 4 complete, 4 current, and 5 still being taken two minutes before the
// rendering's wall time; ws-fresh has nothing saved; ws-studio is for the applications section.
// Version 4's 1536 GB is 1.5 TB, and version 3's description is too long for one row, so both
// cases show in the picture.
void seedEnvironments(FakeOrchestrator& o) {
  // A std::string, since the routes below are joined with + and two character pointers cannot be.
  const std::string p = prefix;
  // The ids here are the keys to the rest: each one has an environment and a machines route of its
  // own below.
  o.route("GET", p + "/v1/workstations", json(R"({"workstations":[
            {"id":"ws-apps","name":"Render farm","status":"running","region":"us-east-1"},
            {"id":"ws-fresh","name":"Thesis","status":"running"},
            {"id":"ws-studio","name":"Studio","status":"running"}]})"));
  // vram_mb is the labelled size times 1024, so 24 GB is 24576 and 80 GB is 81920. Keep the number
  // and its label in step when changing a size.
  o.route("GET", p + "/v1/catalog", json(R"({"base":{"id":"base","gpu":"None"},"sizes":[
      {"id":"g24","vram_mb":24576,"ram_gb":30,"gpu":"Graphics 24G","vram_label":"24 GB","ram_label":"30 GB",
       "hourly_cents":112},
      {"id":"g48","vram_mb":49152,"ram_gb":60,"gpu":"Graphics 48G","vram_label":"48 GB","ram_label":"60 GB",
       "hourly_cents":189},
      {"id":"g80","vram_mb":81920,"ram_gb":200,"gpu":"Graphics 80G","vram_label":"80 GB","ram_label":"200 GB",
       "hourly_cents":395}]})"));
  // Wall time of a rendering is 2026-01-01T00:00:00Z.
  o.route("GET", p + "/v1/workspaces/ws-apps/environment", json(R"({"versions":[
      {"version":1,"snapshot_id":"s1","completed":true,"created_at":"2025-12-20T09:00:00Z","used_gb":38},
      {"version":2,"snapshot_id":"s2","completed":true,"created_at":"2025-12-28T16:20:00Z","used_gb":41,
       "description":"CUDA 12.4 and the render scripts"},
      {"version":3,"snapshot_id":"s3","completed":true,"created_at":"2025-12-31T10:00:00Z","used_gb":44,
       "description":"Blender 4.2 with the studio add-ons, a long description that does not fit on one row"},
      {"version":4,"snapshot_id":"s4","completed":true,"created_at":"2025-12-31T21:12:00Z","used_gb":1536,
       "description":"ComfyUI and the shared model folders"},
      {"version":5,"snapshot_id":"s5","completed":false,"created_at":"2025-12-31T23:58:00Z"}],
    "retention":5,"current":4})"));
  // One machine is on version 4, the current one, and a paused one on version 2, so both a current
  // and an earlier version are in use.
  o.route("GET", p + "/v1/workspaces/ws-apps/machines", json(R"({"machines":[
      {"machine":{"id":"m1","name":"render-1","status":"running","env_version":4}},
      {"machine":{"id":"m2","name":"render-2","status":"paused","env_version":2}}],"limit":3})"));
  // With no versions and no current one, the next save is the first, which the save dialog's page
  // depends on when it clicks "Save as v1".
  o.route("GET", p + "/v1/workspaces/ws-fresh/environment", json(R"({"versions":[],"retention":5})"));
  o.route("GET", p + "/v1/workspaces/ws-fresh/machines", json(R"({"machines":[],"limit":3})"));
  // Lies outside the shared prefix, so the failure reaches just the page opened with this base and
  // the others keep their working list.
  o.route("GET", "/apps-shots-down/v1/workstations", json(R"({"error":"upstream timeout"})", 503));

  // A studio with three saved versions, one application not in the newest, one installing, one failed.
  o.route("GET", p + "/v1/workspaces/ws-studio/environment", json(R"({"versions":[
      {"version":1,"completed":true},{"version":2,"completed":true},{"version":3,"completed":true}],
    "retention":5,"current":3})"));
  o.route("GET", p + "/v1/workspaces/ws-studio/machines", json(R"({"machines":[],"limit":3})"));
  // The app ids must match those in the ws-studio applications answer below. logo_path is a full
  // path on the fake, prefix included, and Blender alone has one, so the other cards show how an
  // app without a logo looks.
  o.route("GET", p + "/v1/catalog/apps", json(R"({
    "categories":[{"id":"3d","name":"3D"},{"id":"ml","name":"Machine learning"},{"id":"tools","name":"Tools"}],
    "apps":[
      {"id":"blender","name":"Blender","category":"3d","summary":"3D creation suite","download":"1.1 GB",
       "logo_path":"/apps-shots/logos/blender.svg"},
      {"id":"cuda","name":"CUDA toolkit","category":"ml","summary":"GPU compilers and libraries"},
      {"id":"comfyui","name":"ComfyUI","category":"ml","summary":"Node graphs for image diffusion"},
      {"id":"houdini","name":"Houdini","category":"3d","summary":"Procedural effects"},
      {"id":"ffmpeg","name":"FFmpeg","category":"tools","summary":"Record and convert video"},
      {"id":"vscode","name":"Code editor","category":"tools","summary":"Edit code on the box"}],
    "revision":"r1"})"));
  // The parts have to agree with each other: ffmpeg is installed but in no version, so it is also
  // listed as unsaved; cuda is the app running operation op-8 is working on; comfyui failed in
  // op-7, whose log has its own route below. current_version repeats the 3 of the environment
  // answer.
  o.route("GET", p + "/v1/workspaces/ws-studio/applications", json(R"({
    "rows":[{"id":"blender","state":"saved","saved_in":2},{"id":"ffmpeg","state":"installed"},
            {"id":"cuda","state":"installing"},{"id":"comfyui","state":"failed"}],
    "installed":["blender","ffmpeg"],"unsaved":["ffmpeg"],"capable":true,"current_version":3,
    "operations":[{"id":"op-8","status":"running","plan":["cuda"],"current":"cuda"}],
    "last_operation":{"id":"op-7","status":"failed","plan":["comfyui"]},
    "setup":{"apps_installed":true,"snapshot_saved":true}})"));
  // Logos are fetched without the account's token, as from any web server.
  o.route(
      "GET", p + "/logos/blender.svg",
      Reply{200,
            {{"Content-Type", "image/svg+xml"}},
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">)"
            R"(<circle cx="10" cy="10" r="9" fill="#f08c28"/><circle cx="10" cy="10" r="4" fill="#2a6fb8"/>)"
            R"(</svg>)"});
  // Twelve ordinary lines and then the error, so the reason for the failure stands at the end of
  // the log.
  std::string tail;
  for (int i = 1; i <= 12; ++i) tail += "Collecting package " + std::to_string(i) + " of 12\n";
  tail += "ERROR: No matching distribution found for torch==2.9.1+cu999\n";
  // Built with the JSON library and not as a raw string, because the log's line breaks have to be
  // escaped inside a JSON string.
  o.route("GET", p + "/v1/workspaces/ws-studio/applications/operations/op-7",
          json(nlohmann::json{{"id", "op-7"}, {"status", "failed"}, {"plan", {"comfyui"}}, {"log_tail", tail}}
                   .dump()));
}

// Takes the phases in the order of the checklist's steps: install, save, attach.
app::AppsChecklist phases(Phase install, Phase save, Phase attach) {
  app::AppsChecklist c;
  c.install = install;
  c.save = save;
  c.attach = attach;
  return c;
}

// Drawn from fixed values without models or requests, so phases that would not occur together can
// stand in one picture. The callbacks are empty; nothing here reacts to a click.
View setupPage() {
  std::vector<View> column{
      app::ChecklistCard{phases(Phase::done, Phase::active, Phase::later), 4, std::nullopt, std::nullopt,
                         [] {}, [] {}, [] {}},
      app::ChecklistCard{phases(Phase::working, Phase::done, Phase::active), 5, 4, std::nullopt, [] {}, [] {},
                         [] {}},
      HStack(12, VAlign::center,
             {app::UnsavedNotice{
                  "Blender and CUDA toolkit are not in v3. Save the workspace so the next machine "
                  "you start has them.",
                  "Save as v4", std::nullopt, [] {}},
              app::ShowSetupButton{[] {}}}),
      EnvironmentReader([](const Environment& env) {
        // The colours are read from the environment while the view is built, so the strip follows
        // the light or dark appearance of the rendering.
        auto& p = app::palette(env);
        return View(app::Banner{"Couldn't start installing.", p.error, p.deletingBg});
      })};
  return VStack(16, HAlign::leading, column).padding(24).fill(Alignment::topLeading());
}

// Needs neither the context nor the fake: the operation is put together here and handed straight
// to the log view. Forty lines come before the error, enough to show a long log, with the error as
// its last line.
View logPage() {
  std::string tail;
  for (int i = 1; i <= 40; ++i) tail += "Setting up package " + std::to_string(i) + " of 40\n";
  tail += "E: Write error - write (28: No space left on device)\n";
  // logTruncated tells the view that the text is just the end of a longer log. The plan holds ids,
  // so each needs an entry in the catalogue below to have a name to show.
  app::AppOperation op{
      .id = "op-7", .status = "failed", .plan = {"cuda", "blender"}, .logTail = tail, .logTruncated = true};
  app::AppCatalog catalog;
  catalog.apps = {app::CatalogApp{.id = "cuda", .name = "CUDA toolkit"},
                  app::CatalogApp{.id = "blender", .name = "Blender"}};
  return app::AppLogView{op, catalog, [] {}};
}

// Draws the catalogue from fixed values. With rows, the cards go through their different states;
// without them, no app is installed or under way.
View cataloguePage(bool withRows) {
  app::AppCatalog catalog;
  // The first value of each pair is the id the apps below name as their category, the second the
  // name to show.
  catalog.categories = {{"3d", "3D"}, {"ml", "Machine learning"}, {"tools", "Tools"}};
  catalog.apps = {
      app::CatalogApp{.id = "blender", .name = "Blender", .category = "3d", .summary = "3D creation suite"},
      app::CatalogApp{
          .id = "cuda", .name = "CUDA toolkit", .category = "ml", .summary = "GPU compilers and libraries"},
      app::CatalogApp{
          .id = "comfy", .name = "ComfyUI", .category = "ml", .summary = "Node graphs for image diffusion"},
      app::CatalogApp{.id = "houdini", .name = "Houdini", .category = "3d", .summary = "Procedural effects"},
      app::CatalogApp{
          .id = "ffmpeg", .name = "FFmpeg", .category = "tools", .summary = "Record and convert video"},
      app::CatalogApp{
          .id = "vscode", .name = "Code editor", .category = "tools", .summary = "Edit code on the box"}};
  app::WorkspaceApplications view;
  if (withRows) {
    // One row for each state to be seen: saved in version 3, installing, failed and with an
    // update. The ids repeat those of the catalogue above, "comfy" included, which differs from
    // the "comfyui" of the seeded answers.
    view.rows = {app::AppRow{.id = "blender", .name = "Blender", .state = "saved", .savedIn = 3},
                 app::AppRow{.id = "cuda", .name = "CUDA toolkit", .state = "installing"},
                 app::AppRow{.id = "comfy", .name = "ComfyUI", .state = "failed"},
                 app::AppRow{.id = "ffmpeg", .name = "FFmpeg", .state = "update"}};
    // cuda and comfy are left out, as one is still installing and the other failed. Without rows
    // the list stays empty, which the page for the empty Installed filter needs.
    view.installed = {"blender", "ffmpeg"};
  }
  view.capable = true;
  // houdini is passed as the busy app together with the rows; it has no row itself, so its card
  // adds a further state to the four above. The last two callbacks answer nothing and do nothing,
  // so a click on a card changes no data.
  return View(app::AppsCatalogView{catalog, view, "Resume the workspace to install apps.",
                                   withRows ? std::optional<std::string>("houdini") : std::nullopt,
                                   [](const app::CatalogApp&) { return std::optional<std::string>(); },
                                   [](app::AppCardAction, const app::CatalogApp&) {}})
      .padding(24)
      .fill(Alignment::topLeading());
}

}  // namespace

// Seeds the routes once and then registers the pages. Registration merely stores functions: models
// and requests come about when a page is opened, by which time the routes are in place.
void addAppsShots(ShotRegistry& shots, ShotFakes& fakes) {
  seedEnvironments(fakes.orchestrator);
  shots.add({.name = "apps-section",
             .summary = "a running workspace's applications: checklist, unsaved notice and catalogue",
             .open = [](ShotContext& c) { return applicationsPage(c); }});
  // The same page as the one before, with a click that needs the failed comfyui card. The log is
  // fetched after that click and is there in the picture because the host settles again once
  // prepare is done.
  shots.add({.name = "apps-section-log",
             .summary = "the log of a failed install opened from its card in the applications section",
             .open = [](ShotContext& c) { return applicationsPage(c); },
             .prepare = [](ShotContext&, HeadlessHost& h) { h->click(Query::text("View log")); }});
  shots.add({.name = "apps-versions",
             .summary = "saved versions: one being taken, the current one with its figures, the earlier ones",
             .open = versionsPage("ws-apps")});
  shots.add({.name = "apps-versions-empty",
             .summary = "saved versions of a workspace with nothing saved yet",
             .open = versionsPage("ws-fresh")});
  // The click opens the dialog and goes no further, so no save is sent and the workspace stays
  // empty for the other pages that use it.
  shots.add({.name = "apps-save-sheet",
             .summary = "the save dialog over the saved versions of a workspace with nothing saved yet",
             .open = versionsPage("ws-fresh"),
             .prepare = [](ShotContext&, HeadlessHost& h) { h->click(Query::text("Save as v1")); }});
  shots.add({.name = "apps-describe-sheet",
             .summary = "the describe dialog of an earlier version",
             .open = versionsPage("ws-apps"),
             .prepare = [](ShotContext&, HeadlessHost& h) {
               // Version 3 is an earlier one, as 4 is current.
               h->click(Query::label("More for v3"));
               // The menu has to be built before its entry can be found, so the page settles
               // between the two clicks. The dialog after the second click is covered by the
               // host's own settling.
               h.settle();
               h->click(Query::text("Describe"));
             }});
  // The sheet this click opens comes from attachSheets.
  shots.add(
      {.name = "apps-attach-sheet",
       .summary = "the sheet that starts a machine on an earlier version",
       .open = versionsPage("ws-apps"),
       .prepare = [](ShotContext&, HeadlessHost& h) { h->click(Query::text("Start a machine from it")); }});
  shots.add({.name = "apps-versions-error",
             .summary = "the environment block when the workspace list could not be read",
             .open = versionsPage("ws-apps", "/apps-shots-down")});
  // setupPage takes no context, so it is wrapped as it is; the explicit std::function gives the
  // lambda the type that open must answer.
  shots.add({.name = "apps-setup",
             .summary = "the setup checklist ready to save and while saving, the unsaved notice and an error",
             .open = [](ShotContext&) { return std::function<View()>(setupPage); }});
  shots.add({.name = "apps-log",
             .summary = "the log of a failed install, cut to its last part",
             .open = [](ShotContext&) { return std::function<View()>(logPage); }});
  shots.add({.name = "apps-catalogue",
             .summary = "the catalogue with installed, installing, failed, updatable and busy cards",
             .open = [](ShotContext&) { return std::function<View()>([] { return cataloguePage(true); }); }});
  // Makes a prepare step for a query. The text is captured by value because the step runs after
  // this call has returned. The click comes first to put the focus in the field, where the typed
  // text is to go.
  auto search = [](std::string query) {
    return [query](ShotContext&, HeadlessHost& h) {
      h->click(Query::label("Search apps"));
      h->typeText(query);
    };
  };
  // The word occurs in FFmpeg's summary, "Record and convert video", and in no name, and it
  // matches only if outer spaces and case are ignored. The picture thus shows all three at work.
  shots.add({.name = "apps-catalogue-search",
             .summary = "the catalogue searched in names and summaries, typed with capitals and spaces",
             .open = [](ShotContext&) { return std::function<View()>([] { return cataloguePage(true); }); },
             .prepare = search("  VIDEO ")});
  // No name or summary in the catalogue contains this word.
  shots.add({.name = "apps-catalogue-no-match",
             .summary = "the catalogue's empty text for a search that matches nothing",
             .open = [](ShotContext&) { return std::function<View()>([] { return cataloguePage(true); }); },
             .prepare = search("Maya")});
  // Passes false, so the installed list is empty and the click on the filter leaves no card to
  // show.
  shots.add({.name = "apps-catalogue-none-installed",
             .summary = "the catalogue's empty text under Installed on a workspace with nothing installed",
             .open = [](ShotContext&) { return std::function<View()>([] { return cataloguePage(false); }); },
             .prepare = [](ShotContext&, HeadlessHost& h) { h->click(Query::text("Installed")); }});
}

}  // namespace quarro::testing::appshots
