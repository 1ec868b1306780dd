// The workspace page for a running, a paused and a workspace waiting for payment (with its applications,
// while it connects, pauses or resumes, its menu open), its snapshots page, the first-run page, and the pages
// of a list still loading, a failed load and an expired session.
#include <memory>

#include "quarro/platform/dispatch/Task.hpp"

#include "AppShotFeatures.hpp"
#include "apps/AppLogoTile.hpp"
#include "apps/SaveEnvironmentButton.hpp"
#include "apps/WorkspaceApplicationsBlock.hpp"
#include "apps/WorkspaceEnvironmentBlock.hpp"
#include "design/Palette.hpp"
#include "orgs/OrgsViewModel.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"
#include "workspaces/WorkspaceScreen.hpp"

namespace quarro::testing::appshots {
namespace {

using platform::dispatch::Async;

class ShotSession : public app::SignedInSession {
 public:
  explicit ShotSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// The machines as the neighbouring pages show them, and the real applications and saved-versions blocks on
// the fake's routes of Render farm (its catalogue, applications and environment are seeded by the shell's
// shots, which show the same workspace).
class ShotNeighbours : public app::WorkspaceNeighbours, public ui::ObservableObject {
 public:
  std::vector<std::string> machineStatuses(const std::string& id) const override {
    if (id == "ws-render") return {"running", "paused", "deleted"};
    return {};
  }
  std::vector<std::string> liveMachineNames(const std::string& id) const override {
    if (id == "ws-render") return {"render-1", "render-2"};
    return {};
  }
  int jobCount(const std::string& id) const override { return id == "ws-render" ? 14 : 0; }
  int environmentVersions(const std::string& id) const override { return id == "ws-render" ? 3 : 0; }
  int machineLimit(const std::string& id) const override { return id == "ws-render" ? 4 : 0; }
  std::optional<std::string> connectingId() const override { return connecting; }
  void connect(const app::WorkstationCardData&) override {}
  std::optional<ui::View> saveEnvironmentButton(const std::string& id) const override {
    auto entry = environment ? environment->entry(id) : std::nullopt;
    if (!entry || entry->id != id) return std::nullopt;
    return ui::View(app::SaveEnvironmentButton{*entry, environment, confirmingSave.binding()});
  }
  ui::View applicationsBlock(const app::WorkstationCardData& card) const override {
    if (!applications) return ui::View();
    return app::WorkspaceApplicationsBlock{auth,    card,         applications, environment,
                                           nullptr, std::nullopt, {},           confirmingSave.binding(),
                                           [] {},   {},           main};
  }
  ui::View environmentBlock(const std::string& id) const override {
    if (!environment) return ui::View();
    return app::WorkspaceEnvironmentBlock{auth, id, environment, confirmingSave.binding(), {}, main};
  }

  std::optional<std::string> connecting;
  std::shared_ptr<app::SignedInSession> auth;
  app::ApplicationsViewModel* applications = nullptr;
  app::EnvironmentViewModel* environment = nullptr;
  app::ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  mutable ui::Published<bool> confirmingSave{*this, false};
};

struct WorkspacesPageModels {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<ShotSession> session;
  platform::defaults::DefaultsStore defaults;  // in memory: every rendering meets the reach afresh
  std::unique_ptr<app::WorkstationsViewModel> model;
  std::unique_ptr<app::OrgsViewModel> orgs;
  std::unique_ptr<app::ApplicationsViewModel> applications;
  std::unique_ptr<app::EnvironmentViewModel> environment;
  std::unique_ptr<app::AppLogoCache> logos;  // on this rendering's connection and executor
  ShotNeighbours neighbours;
  bool showCreate = false;
};

struct PageOptions {
  std::string prefix;  // the fake's routes of the page (an unrouted prefix fails the load)
  std::optional<std::string> shown;
  app::WorkspaceSection section = app::WorkspaceSection::workspace;
  bool wrongToken = false;
  bool showCreate = false;
  bool inOrg = false;  // new workspaces go to the account's organization, whose people are read
  std::optional<std::string> connecting;  // the workspace a connection is being made to
  // A workspace's action under way.
  std::optional<std::pair<std::string, app::WorkstationsViewModel::Action>> busy;
};

std::function<std::function<ui::View()>(ShotContext&)> page(PageOptions o) {
  return [o](ShotContext& c) -> std::function<ui::View()> {
    auto m = std::make_shared<WorkspacesPageModels>();
    m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
    m->session = std::make_shared<ShotSession>(o.wrongToken ? std::string("expired") : c.account().token);
    app::WorkstationsViewModel::Services services;
    services.clock = c.clock;
    services.clients.session = app::urlSession(*m->http);
    services.main = c.main;
    services.defaults = m->defaults;
    auto root = c.fakes.orchestrator.baseUrl();
    auto base = root + o.prefix;
    services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
    services.bestRegion = [](app::UrlSession) -> Async<std::string> { co_return std::string("us-east-1"); };
    services.openUrl = [](const std::string&) {};
    services.webBaseUrl = "https://quarro.app";
    m->model = std::make_unique<app::WorkstationsViewModel>(services);
    m->showCreate = o.showCreate;
    auto* model = m->model.get();
    platform::dispatch::spawn(c.main.executor(), model->load(m->session));
    if (o.busy) model->busyAction = std::map<std::string, app::WorkstationsViewModel::Action>{*o.busy};
    // The applications and saved versions of the workspace, read where the other pages read them.
    app::ApplicationsViewModel::Services apps;
    apps.main = c.main;
    apps.clock = c.clock;
    apps.clients.session = app::urlSession(*m->http);
    apps.clients.baseUrl = [root](std::optional<std::string_view>) { return root; };
    apps.track = [](std::string, app::AnalyticsEvent::Params) {};
    m->applications = std::make_unique<app::ApplicationsViewModel>(apps);
    app::EnvironmentViewModel::Services environment;
    environment.main = c.main;
    environment.clock = c.clock;
    environment.clients = apps.clients;
    m->environment = std::make_unique<app::EnvironmentViewModel>(environment);
    m->logos =
        std::make_unique<app::AppLogoCache>(app::AppLogoCache::Services{apps.clients.session, c.clock});
    m->neighbours.connecting = o.connecting;
    m->neighbours.auth = m->session;
    m->neighbours.applications = m->applications.get();
    m->neighbours.environment = m->environment.get();
    m->neighbours.main = c.main;
    std::optional<app::Org> org;
    if (o.inOrg) {
      app::OrgsViewModel::Services orgServices;
      orgServices.clock = c.clock;
      orgServices.defaults = m->defaults;
      orgServices.clients.session = app::urlSession(*m->http);
      orgServices.clients.baseUrl = [root](std::optional<std::string_view>) { return root; };
      m->orgs = std::make_unique<app::OrgsViewModel>(orgServices);
      platform::dispatch::spawn(c.main.executor(), m->orgs->load(m->session));
      org = app::Org{.id = c.account().orgId,
                     .name = c.account().orgName,
                     .role = app::OrgRole::owner,
                     .payerChargeable = true};
    }
    app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
    return [m, o, org, main] {
      ui::Binding<bool> create([m] { return m->showCreate; }, [m](bool v) { m->showCreate = v; });
      return ui::View(app::WorkspaceScreen{.auth = m->session,
                                           .model = m->model.get(),
                                           .neighbours = &m->neighbours,
                                           .workspaceId = o.shown,
                                           .section = o.section,
                                           .main = main,
                                           .orgId = org ? std::optional(org->id) : std::nullopt,
                                           .orgs = m->orgs.get(),
                                           .org = org,
                                           .showCreate = create})
          .environment<app::AppLogoCacheKey>(m->logos.get());
    };
  };
}

}  // namespace

void addWorkspacesShots(ShotRegistry& shots, ShotFakes& fakes) {
  auto& o = fakes.orchestrator;
  const std::string render =
      R"({"id":"ws-render","name":"Render farm","status":"running","home_used_gb":182,"region":"us-east-1",
          "slug":"render-farm-k7q2","org":{"id":"org-analytical","name":"Analytical Engines","role":"owner"}})";
  o.addWorkstation(render);
  o.addWorkstation(
      R"({"id":"ws-design","name":"Design studio","status":"paused","home_used_gb":1536,"slug":"design-studio-x3m9"})");
  o.addWorkstation(R"({"id":"ws-new","name":"Thesis","status":"pending_payment","home_used_gb":0})");
  // The details fill in the shared folder's size and the SSH host name.
  o.route("GET", "/v1/workstations/ws-render",
          Reply{200,
                {{"Content-Type", "application/json"}},
                R"({"workstation":)" + render + R"(,"shared_bytes":48318382080,
                    "runtime":{"phase":"running","ssh":{"hostname":"render-farm-k7q2.quarro.app","port":22,
                    "user":"quarro"}}})"});
  o.route(
      "GET", "/v1/workstations/ws-design",
      Reply{
          200,
          {{"Content-Type", "application/json"}},
          R"({"workstation":{"id":"ws-design","name":"Design studio","status":"paused"},"shared_bytes":0})"});
  o.route(
      "GET", "/v1/workstations/ws-render/people",
      Reply{200,
            {{"Content-Type", "application/json"}},
            R"({"owners":[{"sub":"user-ada","name":"Ada Lovelace","email":"ada@example.com","role":"owner",
                               "you":true}],
                    "members":[{"sub":"user-grace","name":"Grace Hopper","email":"grace@example.com",
                                "role":"member","has_access":true},
                               {"sub":"user-alan","email":"alan@example.com","role":"member"}]})"});
  // The paused studio's applications: one saved, nothing can be installed while it sleeps; the workspaces
  // waiting for payment or starting have none yet.
  o.route("GET", "/v1/workspaces/ws-design/applications",
          Reply{200,
                {{"Content-Type", "application/json"}},
                R"({"rows":[{"id":"blender","state":"saved","saved_in":2}],"installed":["blender"],
                    "unsaved":[],"capable":false,"current_version":2,"operations":[],
                    "setup":{"apps_installed":true,"snapshot_saved":true}})"});
  for (const char* id : {"ws-new", "ws-boot"})
    o.route("GET", std::string("/v1/workspaces/") + id + "/applications",
            Reply{200,
                  {{"Content-Type", "application/json"}},
                  R"({"rows":[],"installed":[],"unsaved":[],"capable":false,"operations":[]})"});
  o.route("GET", "/starting/v1/workstations",
          Reply{200,
                {{"Content-Type", "application/json"}},
                R"({"workstations":[{"id":"ws-boot","name":"Render farm","status":"provisioning",
                    "home_used_gb":182}]})"});
  // A pause the orchestrator refuses.
  o.route("GET", "/refused/v1/workstations",
          Reply{200, {{"Content-Type", "application/json"}}, R"({"workstations":[)" + render + "]}"});
  o.route("POST", "/refused/v1/workstations/ws-render/pause",
          Reply{409,
                {{"Content-Type", "application/json"}},
                R"({"error":"A snapshot of this workspace is being saved."})"});
  o.route("GET", "/first-run/v1/workstations",
          Reply{200, {{"Content-Type", "application/json"}}, R"({"workstations":[]})"});
  // The create form over a list whose catalogue gives the rates.
  o.route("GET", "/create/v1/workstations",
          Reply{200, {{"Content-Type", "application/json"}}, R"({"workstations":[)" + render + "]}"});
  o.route("GET", "/create/v1/catalog",
          Reply{200,
                {{"Content-Type", "application/json"}},
                R"({"base":{"id":"base","gpu":"None","hourly_cents":14},"sizes":[],
                    "storage_cents_per_gb_month":15,"shared_cents_per_gb_month":11})"});

  o.route(
      "GET", "/capped/v1/workstations",
      Reply{
          200,
          {{"Content-Type", "application/json"}},
          R"({"workstations":[{"id":"ws-render","name":"Render farm","status":"running","home_used_gb":182}],
                    "spend_cap":{"cap_cents":20000,"spent_cents":20000,"reached":true,"reached_at":1767225600}})"});
  shots.add({.name = "workspaces-spend-cap",
             .summary = "the spend-cap prompt over the page once the monthly cap is reached",
             .open = page({.prefix = "/capped", .shown = "ws-render"})});
  shots.add({.name = "workspaces-running",
             .summary = "the page of a running workspace: Connect, Pause, the summary and its applications",
             .open = page({.shown = "ws-render"})});
  using Action = app::WorkstationsViewModel::Action;
  shots.add({.name = "workspaces-connecting",
             .summary = "the page of a running workspace while a connection to its desktop is being made",
             .open = page({.shown = "ws-render", .connecting = "ws-render"})});
  shots.add(
      {.name = "workspaces-pausing",
       .summary = "the page of a running workspace while it pauses",
       .open = page({.shown = "ws-render", .busy = std::pair{std::string("ws-render"), Action::pause}})});
  shots.add(
      {.name = "workspaces-resuming",
       .summary = "the page of a paused workspace while it resumes",
       .open = page({.shown = "ws-design", .busy = std::pair{std::string("ws-design"), Action::resume}})});
  // The list is never answered: the page waits for it.
  o.route("GET", "/loading/v1/workstations", Reply{.hang = true});
  shots.add({.name = "workspaces-loading",
             .summary = "the workspace page while the workspace list is being read",
             .open = page({.prefix = "/loading", .shown = "ws-render"})});
  auto openMenu = [](const std::string& entry) {
    return [entry](ShotContext&, ui::HeadlessHost& h) {
      h->click(ui::Query::label("More"));
      h.settle();
      h->click(ui::Query::text(entry));
      h.settle();
    };
  };
  shots.add({.name = "workspaces-menu",
             .summary = "the workspace's menu opened from More on the page of a running workspace",
             .open = page({.shown = "ws-render"}),
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               h->click(ui::Query::label("More"));
               h.settle();
             }});
  shots.add({.name = "workspaces-rename",
             .summary = "the rename card over the page of a running workspace",
             .open = page({.shown = "ws-render"}),
             .prepare = openMenu("Rename")});
  shots.add({.name = "workspaces-people",
             .summary = "who can use the workspace, opened from its menu, with one member ticked",
             .open = page({.shown = "ws-render", .inOrg = true}),
             .prepare = openMenu("People")});
  shots.add({.name = "workspaces-create",
             .summary = "the create-workspace form in the organization, with its rates and people",
             .open = page({.prefix = "/create", .shown = "ws-render", .showCreate = true, .inOrg = true})});
  shots.add({.name = "workspaces-delete",
             .summary = "the delete card over the page of a running workspace",
             .open = page({.shown = "ws-render"}),
             .prepare = openMenu("Delete")});
  shots.add({.name = "workspaces-starting",
             .summary = "the page of a workspace that is starting: the Starting pill that cancels the start",
             .open = page({.prefix = "/starting", .shown = "ws-boot"})});
  shots.add({.name = "workspaces-action-failed",
             .summary = "the Action failed alert after the orchestrator refused a pause",
             .open = page({.prefix = "/refused", .shown = "ws-render"}),
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               h->click(ui::Query::text("Pause"));
               h.settle();
             }});
  shots.add({.name = "workspaces-paused",
             .summary = "the page of a paused workspace: Resume",
             .open = page({.shown = "ws-design"})});
  shots.add({.name = "workspaces-pending-payment",
             .summary = "the page of a workspace waiting for payment: Finish payment",
             .open = page({.shown = "ws-new"})});
  shots.add({.name = "workspaces-snapshots",
             .summary = "the snapshots page of a running workspace with its saved versions",
             .open = page({.shown = "ws-render", .section = app::WorkspaceSection::snapshots})});
  shots.add({.name = "workspaces-first-run",
             .summary = "the first-run page of an account without workspaces",
             .open = page({.prefix = "/first-run"})});
  shots.add({.name = "workspaces-error",
             .summary = "the workspace list could not be loaded: Retry",
             .open = page({.prefix = "/unreachable", .shown = "ws-render"})});
  shots.add({.name = "workspaces-session-expired",
             .summary = "the orchestrator refused the session: Sign in",
             .open = page({.shown = "ws-render", .wrongToken = true})});
}

}  // namespace quarro::testing::appshots
