// The workspace page for a running, a paused and a workspace waiting for payment, its snapshots page, the
// first-run page, and the pages of a failed load and an expired session.
#include <memory>

#include <quarro/platform/dispatch/Task.hpp>

#include "AppShotFeatures.hpp"
#include "design/Palette.hpp"
#include "orgs/OrgsViewModel.hpp"
#include "quarro/platform/ui/Builders.hpp"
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

// The machines and environment as the neighbouring pages will show them.
class ShotNeighbours : public app::WorkspaceNeighbours {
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
  std::optional<std::string> connectingId() const override { return std::nullopt; }
  void connect(const app::WorkstationCardData&) override {}
  std::optional<ui::View> saveEnvironmentButton(const std::string&) const override { return std::nullopt; }
  ui::View applicationsBlock(const app::WorkstationCardData&) const override { return ui::View(); }
  ui::View environmentBlock(const std::string&) const override { return ui::View(); }
};

struct WorkspacesPageModels {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<ShotSession> session;
  platform::defaults::DefaultsStore defaults;  // in memory: every rendering meets the reach afresh
  std::unique_ptr<app::WorkstationsViewModel> model;
  std::unique_ptr<app::OrgsViewModel> orgs;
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
};

std::function<std::function<ui::View()>(ShotContext&)> page(PageOptions o) {
  return [o](ShotContext& c) -> std::function<ui::View()> {
    auto m = std::make_shared<WorkspacesPageModels>();
    m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
    m->session = std::make_shared<ShotSession>(o.wrongToken ? std::string("expired") : c.account().token);
    app::WorkstationsViewModel::Services services;
    services.clock = c.clock;
    services.session = app::urlSession(*m->http);
    services.executor = c.main.executor();
    services.defaults = m->defaults;
    auto root = c.fakes.orchestrator.baseUrl();
    auto base = root + o.prefix;
    services.baseUrl = [base](std::optional<std::string_view>) { return base; };
    services.bestRegion = [](app::UrlSession) -> Async<std::string> { co_return std::string("us-east-1"); };
    services.openUrl = [](const std::string&) {};
    services.webBaseUrl = "https://quarro.app";
    m->model = std::make_unique<app::WorkstationsViewModel>(services);
    m->showCreate = o.showCreate;
    auto* model = m->model.get();
    platform::dispatch::spawn(c.main.executor(), model->load(m->session));
    std::optional<app::Org> org;
    if (o.inOrg) {
      app::OrgsViewModel::Services orgServices;
      orgServices.clock = c.clock;
      orgServices.defaults = m->defaults;
      orgServices.session = app::urlSession(*m->http);
      orgServices.baseUrl = [root](std::optional<std::string_view>) { return root; };
      m->orgs = std::make_unique<app::OrgsViewModel>(orgServices);
      platform::dispatch::spawn(c.main.executor(), m->orgs->load(m->session));
      org = app::Org{.id = c.account().orgId,
                     .name = c.account().orgName,
                     .role = app::OrgRole::owner,
                     .payerChargeable = true};
    }
    auto executor = c.main.executor();
    return [m, o, org, executor] {
      ui::Binding<bool> create([m] { return m->showCreate; }, [m](bool v) { m->showCreate = v; });
      return ui::View(app::WorkspaceScreen{.auth = m->session,
                                           .model = m->model.get(),
                                           .neighbours = &m->neighbours,
                                           .workspaceId = o.shown,
                                           .section = o.section,
                                           .executor = executor,
                                           .orgId = org ? std::optional(org->id) : std::nullopt,
                                           .orgs = m->orgs.get(),
                                           .org = org,
                                           .showCreate = create});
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
             .summary = "the page of a running workspace: Connect, Pause and the summary",
             .open = page({.shown = "ws-render"})});
  auto openMenu = [](const std::string& entry) {
    return [entry](ShotContext&, ui::HeadlessHost& h) {
      h->click(ui::Query::label("More"));
      h.settle();
      h->click(ui::Query::text(entry));
      h.settle();
    };
  };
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
             .summary = "the snapshots page of a running workspace",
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
