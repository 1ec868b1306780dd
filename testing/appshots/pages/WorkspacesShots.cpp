// The workspace page for a running, a paused and a workspace waiting for payment, its snapshots page, the
// first-run page, and the pages of a failed load and an expired session.
#include <memory>

#include <quarro/platform/dispatch/Task.hpp>

#include "AppShotFeatures.hpp"
#include "design/Palette.hpp"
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
  ShotNeighbours neighbours;
  bool showCreate = false;
};

// A page of the model loaded from `prefix` on the fake (an unrouted prefix fails the load).
std::function<std::function<ui::View()>(ShotContext&)> page(
    std::string prefix, std::optional<std::string> shown,
    app::WorkspaceSection section = app::WorkspaceSection::workspace, bool wrongToken = false,
    bool showCreate = false) {
  return [prefix, shown, section, wrongToken, showCreate](ShotContext& c) -> std::function<ui::View()> {
    auto m = std::make_shared<WorkspacesPageModels>();
    m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
    m->session = std::make_shared<ShotSession>(wrongToken ? std::string("expired") : c.account().token);
    app::WorkstationsViewModel::Services services;
    services.clock = &c.clock;
    services.session = app::urlSession(*m->http);
    services.executor = c.main.executor();
    services.defaults = &m->defaults;
    auto base = c.fakes.orchestrator.baseUrl() + prefix;
    services.baseUrl = [base](std::optional<std::string_view>) { return base; };
    services.bestRegion = []() -> Async<std::string> { co_return std::string("us-east-1"); };
    services.openUrl = [](const std::string&) {};
    services.webBaseUrl = "https://quarro.app";
    m->model = std::make_unique<app::WorkstationsViewModel>(services);
    m->showCreate = showCreate;
    auto* model = m->model.get();
    platform::dispatch::spawn(c.main.executor(), model->load(m->session));
    auto executor = c.main.executor();
    return [m, shown, section, executor] {
      ui::Binding<bool> create([m] { return m->showCreate; }, [m](bool v) { m->showCreate = v; });
      return ui::View(app::WorkspaceScreen{m->session,
                                           m->model.get(),
                                           &m->neighbours,
                                           shown,
                                           section,
                                           {},
                                           executor,
                                           {},
                                           nullptr,
                                           std::nullopt,
                                           create});
    };
  };
}

}  // namespace

void addWorkspacesShots(ShotRegistry& shots, ShotFakes& fakes) {
  auto& o = fakes.orchestrator;
  o.addWorkstation(
      R"({"id":"ws-render","name":"Render farm","status":"running","home_used_gb":182,"region":"us-east-1",
          "org":{"id":"org-analytical","name":"Analytical Engines","role":"owner"}})");
  o.addWorkstation(R"({"id":"ws-design","name":"Design studio","status":"paused","home_used_gb":1536})");
  o.addWorkstation(R"({"id":"ws-new","name":"Thesis","status":"pending_payment","home_used_gb":0})");
  o.route("GET", "/first-run/v1/workstations",
          Reply{200, {{"Content-Type", "application/json"}}, R"({"workstations":[]})"});

  o.route(
      "GET", "/capped/v1/workstations",
      Reply{
          200,
          {{"Content-Type", "application/json"}},
          R"({"workstations":[{"id":"ws-render","name":"Render farm","status":"running","home_used_gb":182}],
                    "spend_cap":{"cap_cents":20000,"spent_cents":20000,"reached":true,"reached_at":1767225600}})"});
  shots.add({.name = "workspaces-spend-cap",
             .summary = "the spend-cap prompt over the page once the monthly cap is reached",
             .open = page("/capped", std::string("ws-render"))});
  shots.add({.name = "workspaces-running",
             .summary = "the page of a running workspace: Connect, Pause and the summary",
             .open = page("", std::string("ws-render"))});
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
             .open = page("", std::string("ws-render")),
             .prepare = openMenu("Rename")});
  shots.add({.name = "workspaces-create",
             .summary = "the create-workspace form over the page of a running workspace",
             .open = page("", std::string("ws-render"), app::WorkspaceSection::workspace, false, true)});
  shots.add({.name = "workspaces-delete",
             .summary = "the delete card over the page of a running workspace",
             .open = page("", std::string("ws-render")),
             .prepare = openMenu("Delete")});
  shots.add({.name = "workspaces-paused",
             .summary = "the page of a paused workspace: Resume",
             .open = page("", std::string("ws-design"))});
  shots.add({.name = "workspaces-pending-payment",
             .summary = "the page of a workspace waiting for payment: Finish payment",
             .open = page("", std::string("ws-new"))});
  shots.add({.name = "workspaces-snapshots",
             .summary = "the snapshots page of a running workspace",
             .open = page("", std::string("ws-render"), app::WorkspaceSection::snapshots)});
  shots.add({.name = "workspaces-first-run",
             .summary = "the first-run page of an account without workspaces",
             .open = page("/first-run", std::nullopt)});
  shots.add({.name = "workspaces-error",
             .summary = "the workspace list could not be loaded: Retry",
             .open = page("/unreachable", std::string("ws-render"))});
  shots.add({.name = "workspaces-session-expired",
             .summary = "the orchestrator refused the session: Sign in",
             .open = page("", std::string("ws-render"), app::WorkspaceSection::workspace, true)});
}

}  // namespace quarro::testing::appshots
