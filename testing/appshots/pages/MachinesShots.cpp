// The Machines page: a workspace's machines as cards in their states (running and held by someone else,
// paused on an older version, starting, waiting for capacity), and a workspace waiting for a card.
#include <memory>

#include <quarro/platform/dispatch/Task.hpp>
#include "AppShotFeatures.hpp"
#include "ShotMachines.hpp"
#include "machines/MachinesScreen.hpp"

namespace quarro::testing::appshots {
namespace {

using nlohmann::json;
using platform::dispatch::Async;

class AccountSession : public app::SignedInSession {
 public:
  explicit AccountSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

class ShotWorkspaces : public app::WorkspaceListing {
 public:
  std::optional<std::vector<Card>> loadedCards() const override {
    return std::vector<Card>{{"ws-render", std::nullopt, "Render farm", false, std::nullopt},
                             {"ws-unpaid", std::nullopt, "New studio", true, std::nullopt}};
  }
  Async<void> reload(std::shared_ptr<app::SignedInSession>) override { co_return; }
  std::optional<app::Catalog> catalog() const override {
    app::Catalog c;
    c.sizes = {app::CatalogSize{.id = "a10",
                                .vramMb = 24576,
                                .gpu = "Graphics 24G",
                                .vramLabel = "24 GB",
                                .ramLabel = "30 GB",
                                .hourlyCents = 112},
               app::CatalogSize{.id = "large",
                                .vramMb = 81920,
                                .gpu = "Graphics 80G",
                                .vramLabel = "80 GB",
                                .ramLabel = "200 GB",
                                .hourlyCents = 395,
                                .hourlyUsd = 3.95}};
    c.storageCentsPerGbMonth = 1.5;
    return c;
  }
};

// The machines model of one rendering, loaded for both workspaces.
struct MachinesModels {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<AccountSession> session;
  std::unique_ptr<app::MachinesViewModel> machines;
  ShotWorkspaces workspaces;
};

std::shared_ptr<MachinesModels> loadModels(ShotContext& c) {
  auto m = std::make_shared<MachinesModels>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<AccountSession>(c.account().token);
  app::MachinesViewModel::Services services;
  services.main = c.main.executor();
  services.clock = &c.clock;
  services.session = app::urlSession(*m->http);
  auto base = c.fakes.orchestrator.baseUrl();
  services.baseUrl = [base](std::optional<std::string_view>) { return base; };
  m->machines = std::make_unique<app::MachinesViewModel>(services);
  platform::dispatch::spawn(c.main.executor(), m->machines->load(m->session, {{"ws-render", std::nullopt},
                                                                              {"ws-unpaid", std::nullopt}}));
  return m;
}

std::function<ui::View()> machinesPage(ShotContext& c, std::string workspace) {
  auto m = loadModels(c);
  auto executor = c.main.executor();
  return [m, workspace, executor] {
    return ui::View(app::MachinesScreen{m->session,
                                        &m->workspaces,
                                        m->machines.get(),
                                        workspace,
                                        [] {},
                                        nullptr,
                                        {},
                                        {},
                                        "this-computer",
                                        executor});
  };
}

json machine(std::string name, std::string size, std::string status, json extra = json::object()) {
  json m = {{"id", "m-" + name}, {"name", name},        {"size_id", size},
            {"status", status},  {"home_used_gb", 120}, {"env_version", 4}};
  for (auto& [k, v] : extra.items()) m[k] = v;
  return {{"machine", m}};
}

void seed(ShotFakes& fakes) {
  auto& machines = shotMachines(fakes);
  machines.setLimit("ws-render", 3);
  machines.setCurrentEnv("ws-render", 4);
  // Virtual time starts at 2026-01-01T00:00:00Z.
  auto running =
      machine("train-a10", "a10", "running",
              {{"running_since", "2025-12-31T22:30:00Z"},
               {"active_session", {{"device_id", "another-person"}, {"held_by", "Grace Hopper"}}}});
  machines.addMachine("ws-render", running);
  auto stale = machine("render-box", "a10", "paused", {{"env_version", 3}});
  stale["env_state"] = "stale";
  machines.addMachine("ws-render", stale);
  machines.addMachine("ws-render", machine("fresh-large", "large", "provisioning"));
  auto waiting = machine("big-one", "large", "no_capacity", {{"next_attempt_at", "2026-01-01T00:01:35Z"}});
  waiting["wait_until"] = "2026-01-01T01:00:00Z";
  machines.addMachine("ws-render", waiting);
  machines.addJob("ws-render", {{"id", "job-1"},
                                {"machine_id", "m-train-a10"},
                                {"machine_name", "train-a10"},
                                {"command", "python train.py --epochs 3"},
                                {"status", "running"},
                                {"running_seconds", 1800}});
  machines.setCurrentEnv("ws-unpaid", 1);
}

}  // namespace

void addMachinesShots(ShotRegistry& shots, ShotFakes& fakes) {
  seed(fakes);
  shots.add(
      {.name = "machines-page",
       .summary = "the Machines page: cards running (held by someone else), paused, starting and waiting",
       .open = [](ShotContext& c) { return machinesPage(c, "ws-render"); }});
  shots.add({.name = "machines-delete-alert",
             .summary = "the delete confirmation of a paused machine",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-render"); },
             .prepare =
                 [](ShotContext&, ui::HeadlessHost& h) {
                   auto more = h->findAll(ui::Query::label("More"));
                   if (more.size() < 2) return;
                   ui::Point p{more[1].frame.x + more[1].frame.width / 2,
                               more[1].frame.y + more[1].frame.height / 2};
                   h->handle(ui::MouseDown{p});
                   h->handle(ui::MouseUp{p});
                   h.settle();
                   h->click(ui::Query::text("Delete"));
                 }});
  shots.add({.name = "machines-awaiting-card",
             .summary = "a workspace waiting for a card, with no machines yet",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-unpaid"); }});
}

}  // namespace quarro::testing::appshots
