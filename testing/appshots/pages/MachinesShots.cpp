// The Machines page: a workspace's machines as cards in their states (running and held by someone else,
// paused on an older version, starting, waiting for capacity, at the account's limit, payment due), a
// machine's application strips and the SSH-access strip, the attach dialog, and a workspace waiting for a
// card.
#include <memory>

#include "AppShotFeatures.hpp"
#include "ShotMachines.hpp"
#include "apps/AppTunnels.hpp"
#include "apps/ApplicationsViewModel.hpp"
#include "machines/MachinesScreen.hpp"
#include "models/MachineLimit.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::testing::appshots {
namespace {

using nlohmann::json;
using platform::dispatch::Async;

// The applications the attach dialog warns about live under this prefix of the fake, away from other pages.
constexpr const char* appsPrefix = "/machines-shots";

// Carries the token it was built with and hands out a copy on each call, with no refresh and no
// expiry. The result is always an engaged optional, even for an empty token, so a caller never
// takes the "signed out" path here.
class AccountSession : public app::SignedInSession {
 public:
  explicit AccountSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// A fixed listing in place of a loaded one. Its ids have to agree with those passed to load in
// loadModels and those used in seed. "ws-gone" is absent from all three, which is what the shot
// without a workspace rests on.
class ShotWorkspaces : public app::WorkspaceListing {
 public:
  // Returns an engaged optional from the first call, so the page never sees a list that is still
  // loading. The fourth field is true for ws-unpaid alone, the workspace opened by the shot that
  // waits for a card.
  std::optional<std::vector<Card>> loadedCards() const override {
    return std::vector<Card>{{"ws-render", std::nullopt, "Render farm", false, std::nullopt},
                             {"ws-unpaid", std::nullopt, "New studio", true, std::nullopt},
                             {"ws-lab", std::nullopt, "Lab", false, std::nullopt},
                             {"ws-thesis", std::nullopt, "Thesis", false, std::nullopt},
                             {"ws-saved", std::nullopt, "Saved studio", false, std::nullopt}};
  }
  // Completes without touching the cards, so a reload asked for by the page leaves the listing as
  // it was.
  Async<void> reload(std::shared_ptr<app::SignedInSession>) override { co_return; }
  const platform::dispatch::Lifetime& lifetime() const override { return life_; }
  // The ids are what ties a machine to its size: seed uses "gpu-24" and "large", so renaming
  // either here would leave those machines without a catalog entry. No seeded machine uses
  // "gpu-24-60".
  std::optional<app::Catalog> catalog() const override {
    app::Catalog c;
    // Memory is given twice and the two must agree: 24576 MB is 24 × 1024, labelled 24 GB, and
    // 81920 MB is 80 × 1024, labelled 80 GB. The same goes for the price of "large", 395 cents and
    // 3.95 dollars.
    c.sizes = {app::CatalogSize{.id = "gpu-24",
                                .vramMb = 24576,
                                .gpu = "Graphics 24G",
                                .vramLabel = "24 GB",
                                .ramLabel = "30 GB",
                                .hourlyCents = 112},
               app::CatalogSize{.id = "gpu-24-60",
                                .vramMb = 24576,
                                .gpu = "Graphics 24G",
                                .vramLabel = "24 GB",
                                .ramLabel = "60 GB",
                                .hourlyCents = 140},
               app::CatalogSize{.id = "large",
                                .vramMb = 81920,
                                .gpu = "Graphics 80G",
                                .vramLabel = "80 GB",
                                .ramLabel = "200 GB",
                                .hourlyCents = 395,
                                .hourlyUsd = 3.95}};
    // At this rate the 120 GB home that machine() gives its machines comes to 180 cents a month.
    c.storageCentsPerGbMonth = 1.5;
    return c;
  }

 private:
  platform::dispatch::Lifetime life_;
};

// The machines model of one rendering, loaded for both workspaces.
struct MachinesModels {
  // Members are destroyed in reverse order, so the client, declared first, outlives the view
  // models below whose url sessions are made from it. Keep it at the top.
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<AccountSession> session;
  std::unique_ptr<app::MachinesViewModel> machines;
  // Held by value, and the screen is given its address. That address stays good because the struct
  // is made once on the heap and shared, never moved.
  ShotWorkspaces workspaces;
  // The strips of the lab's machines: tunnels in each phase, and no SSH access yet on this computer.
  std::unique_ptr<app::AppTunnels> tunnels;
  std::unique_ptr<app::TerminalAccess> terminal;
  // The lab's applications: two installed after its current version was saved.
  std::unique_ptr<app::ApplicationsViewModel> applications;
};

// Builds a fresh set of models for one rendering, so nothing a shot clicks or types carries over
// to the next through them. The machines are requested but not awaited: the caller gets the models
// back before the answers have to be in.
std::shared_ptr<MachinesModels> loadModels(ShotContext& c) {
  auto m = std::make_shared<MachinesModels>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<AccountSession>(c.account().token);
  app::MachinesViewModel::Services services;
  services.main = c.main;
  services.clock = c.clock;
  services.clients.session = app::urlSession(*m->http);
  auto base = c.fakes.orchestrator.baseUrl();
  // The argument is ignored, so each request goes to the fake whatever base it names. The address
  // is captured by value and does not depend on the context staying alive.
  services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
  m->machines = std::make_unique<app::MachinesViewModel>(services);
  // A workspace has to be listed here for its machines to be requested at this point; adding a
  // card to ShotWorkspaces alone is not enough. The session is passed along as a shared pointer.
  platform::dispatch::spawn(c.main.executor(), m->machines->load(m->session, {{"ws-render", std::nullopt},
                                                                              {"ws-unpaid", std::nullopt},
                                                                              {"ws-lab", std::nullopt},
                                                                              {"ws-thesis", std::nullopt},
                                                                              {"ws-saved", std::nullopt}}));
  // The services are inert: no tool is found, the environment is empty, opening a URL reports
  // false and tracking drops its event. The strips therefore show only what is assigned next, and
  // no shot starts a process or a browser.
  m->tunnels = std::make_unique<app::AppTunnels>(
      app::AppTunnels::Services{.main = c.main,
                                .tool = [] { return std::optional<std::filesystem::path>(); },
                                .environment = [] { return std::map<std::string, std::string>(); },
                                .openUrl = [](const std::string&) { return false; },
                                .track = [](std::string, app::AnalyticsEvent::Params) {}});
  // The key is the workspace id, a slash and the machine's name, not its id: "ws-lab/lab-gpu",
  // where the id would be "m-lab-gpu". The other running machine, lab-spare, has no entry and so
  // starts without tunnels.
  m->tunnels->tunnels = std::map<std::string, std::vector<app::AppTunnel>>{
      {"ws-lab/lab-gpu",
       {app::AppTunnel{"comfyui", "ComfyUI", app::AppTunnel::Installing{"ComfyUI", "4.2 GB"}},
        app::AppTunnel{"jupyterlab", "JupyterLab",
                       app::AppTunnel::Open{"http://localhost:8888/", "localhost:8888"}},
        app::AppTunnel{
            "aitoolkit", "AI Toolkit",
            app::AppTunnel::Failed{"The machine's disk is full; free some space and try again."}}}}};
  // Shares the HTTP client with the machines model but asks under the prefix, so the catalog is
  // read from "/machines-shots/v1/catalog/apps". Those paths are answered by the routes at the end
  // of seed, not by the machines fake.
  app::ApplicationsViewModel::Services apps;
  apps.main = c.main;
  apps.clock = c.clock;
  apps.clients.session = app::urlSession(*m->http);
  apps.clients.baseUrl = [base](std::optional<std::string_view>) { return base + appsPrefix; };
  apps.track = [](std::string, app::AnalyticsEvent::Params) {};
  m->applications = std::make_unique<app::ApplicationsViewModel>(apps);
  // A home with no ssh configuration: this computer has no host alias yet.
  m->terminal = std::make_unique<app::TerminalAccess>(
      app::TerminalAccess::Services{.main = c.main,
                                    .tool = [] { return std::optional<std::filesystem::path>(); },
                                    .toolEnvironment = [] { return std::map<std::string, std::string>(); },
                                    .computerName = [] { return std::string("this computer"); },
                                    .home = std::filesystem::path("/nonexistent/appshots-home")});
  return m;
}

// Returns a function that rebuilds the view on demand over one set of models. The captured shared
// pointer keeps them alive as long as the function exists, and state changed by a click survives
// the next rebuild. The context itself is not captured.
std::function<ui::View()> machinesPage(ShotContext& c, std::string workspace,
                                       std::function<void(app::MachinesViewModel&)> tweak = {}) {
  auto m = loadModels(c);
  // Runs once, before the first view is built. The check is needed because calling an empty
  // std::function throws.
  if (tweak) tweak(*m->machines);
  app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
  return [m, workspace, main] {
    // The fields are filled by position, so their order must follow the screen's declaration.
    // "this-computer" is the device id of the viewer; the session on train-24g carries
    // "another-person", and the difference is what makes that machine held by someone else.
    app::MachinesScreen screen{
        m->session,      &m->workspaces, m->machines.get(), workspace, [] {}, nullptr, {}, {},
        "this-computer", main,           m->tunnels.get()};
    screen.terminal = m->terminal.get();
    screen.applications = m->applications.get();
    return ui::View(screen);
  };
}

// Builds one machine in the shape the fake takes, with the id derived from the name: "train-24g"
// becomes "m-train-24g". Anything that refers to a machine by id, such as the job in seed, has to
// follow that pattern.
json machine(std::string name, std::string size, std::string status, json extra = json::object()) {
  json m = {{"id", "m-" + name}, {"name", name},        {"size_id", size},
            {"status", status},  {"home_used_gb", 120}, {"env_version", 4}};
  // Runs after the defaults are set, so a key in extra replaces the default of the same name. For
  // render-box, env_version 3 overwrites 4; a new key such as running_since is simply added.
  for (auto& [k, v] : extra.items()) m[k] = v;
  // The fields sit one level down, under "machine". Values that belong beside it, such as
  // env_state and wait_until, are therefore set by the caller on the returned object and not
  // passed in extra.
  return {{"machine", m}};
}

// Fills the fake once for all the shots of this page. The order of the addMachine calls matters:
// some shots pick a button by its index among the cards, so a machine inserted ahead of the second
// one would change what they click.
void seed(ShotFakes& fakes) {
  auto& machines = shotMachines(fakes);
  machines.setLimit("ws-render", 3);
  machines.setCurrentEnv("ws-render", 4);
  // Virtual time starts at 2026-01-01T00:00:00Z.
  auto running =
      machine("train-24g", "gpu-24", "running",
              {{"running_since", "2025-12-31T22:30:00Z"},
               {"active_session", {{"device_id", "another-person"}, {"held_by", "Grace Hopper"}}}});
  // Running since 22:30 against a clock that starts at midnight makes 90 minutes, or 168 cents at
  // the 112 cents an hour of gpu-24.
  machines.addMachine("ws-render", running);
  // Version 3 is one behind the workspace's current version 4, set above. The card's older version
  // comes from this pair together with the env_state beside the machine.
  auto stale = machine("render-box", "gpu-24", "paused", {{"env_version", 3}});
  stale["env_state"] = "stale";
  machines.addMachine("ws-render", stale);
  machines.addMachine("ws-render", machine("fresh-large", "large", "provisioning"));
  // Against the starting clock the next attempt is 95 seconds away, and the wait as a whole ends
  // after one hour. With no reason given, this is plain lack of capacity, unlike quota-box below.
  auto waiting = machine("big-one", "large", "no_capacity", {{"next_attempt_at", "2026-01-01T00:01:35Z"}});
  waiting["wait_until"] = "2026-01-01T01:00:00Z";
  machines.addMachine("ws-render", waiting);
  // Names its machine both by id and by name, and the two must belong to the same machine. The
  // 1800 seconds are half an hour, which fits inside the 90 minutes train-24g has been running.
  machines.addJob("ws-render", {{"id", "job-1"},
                                {"machine_id", "m-train-24g"},
                                {"machine_name", "train-24g"},
                                {"command", "python train.py --epochs 3"},
                                {"status", "running"},
                                {"running_seconds", 1800}});
  machines.setCurrentEnv("ws-unpaid", 1);

  machines.setLimit("ws-lab", 0);
  machines.setCurrentEnv("ws-lab", 2);
  // Two completed versions are the least that gives the attach dialog an earlier one to offer: v2
  // is current and v1 is what machines-attach-earlier picks. The same list is repeated under the
  // prefix below, so change both together.
  machines.setEnvironment("ws-lab",
                          {{"versions",
                            {{{"version", 1}, {"completed", true}, {"created_at", "2025-12-20T10:00:00Z"}},
                             {{"version", 2}, {"completed", true}, {"created_at", "2025-12-31T21:00:00Z"}}}},
                           {"retention", 5},
                           {"current", 2}});
  // Added before lab-spare so that it comes first of the two running machines. It owns the
  // prepared tunnels, while the shots that ask for SSH access use the second.
  machines.addMachine("ws-lab",
                      machine("lab-gpu", "large", "running", {{"running_since", "2025-12-31T23:10:00Z"}}));
  machines.addMachine("ws-lab",
                      machine("lab-spare", "gpu-24", "running", {{"running_since", "2025-12-31T23:50:00Z"}}));
  // The same status as big-one, told apart by the reason: "quota" makes it the account's limit
  // instead of a shortage of machines.
  machines.addMachine("ws-lab",
                      machine("quota-box", "large", "no_capacity", {{"no_capacity_reason", "quota"}}));
  machines.addMachine("ws-lab", machine("unpaid-box", "gpu-24", "pending_payment"));

  // A workspace with nothing saved yet, and one with a saved version but no machine.
  machines.setCurrentEnv("ws-thesis", 0);
  // Agrees with the refusal shown in machines-no-snapshot, which speaks of 2 machines at a time
  // and lists two running.
  machines.setLimit("ws-thesis", 2);
  machines.setCurrentEnv("ws-saved", 3);

  // Turns a JSON body into a 200 answer. The text is produced here, at seeding, so later requests
  // get the same answer whatever the shots do.
  auto reply = [](json body) { return Reply{200, {{"Content-Type", "application/json"}}, body.dump()}; };
  const std::string p = appsPrefix;
  auto& o = fakes.orchestrator;
  o.route(
      "GET", p + "/v1/catalog/apps",
      reply({{"categories", json::array()},
             {"apps",
              {{{"id", "comfyui"}, {"name", "ComfyUI"}}, {{"id", "jupyterlab"}, {"name", "JupyterLab"}}}}}));
  // The warning in the attach dialog comes from a mismatch: two applications are installed, but
  // the snapshot of the current version lists none. The snapshot's key is the version written as a
  // string, "2", and has to match current_version.
  o.route("GET", p + "/v1/workspaces/ws-lab/applications",
          reply({{"capable", true},
                 {"current_version", 2},
                 {"installed", {"comfyui", "jupyterlab"}},
                 {"snapshots", {{"2", {{"known", true}, {"apps", json::array()}}}}}}));
  o.route("GET", p + "/v1/workspaces/ws-lab/environment",
          reply({{"versions",
                  {{{"version", 1}, {"completed", true}, {"created_at", "2025-12-20T10:00:00Z"}},
                   {{"version", 2}, {"completed", true}, {"created_at", "2025-12-31T21:00:00Z"}}}},
                 {"retention", 5},
                 {"current", 2}}));
}

// Clicks at the centre of a node the way a person would, for controls the host's click cannot reach (menus).
void press(ui::HeadlessHost& h, const ui::NodeInfo& node) {
  // A node at x 100 with a width of 40 is pressed at x 120. The frame is the one recorded when the
  // node was found, so look the node up again if the layout has changed since.
  ui::Point p{node.frame.x + node.frame.width / 2, node.frame.y + node.frame.height / 2};
  h->handle(ui::MouseDown{p});
  h->handle(ui::MouseUp{p});
  // Lets the opened menu reach the view tree, so that the caller can look for its items straight
  // away.
  h.settle();
}

}  // namespace

// Seeds first, then registers. The open and prepare functions run later, each opening with models
// of its own, but all of them read the same seeded fake.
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
                   // The cards' menu buttons share one label, so the machine is chosen by
                   // position: index 1 is render-box, the second one seeded and the paused one.
                   // With fewer than two buttons the shot is left at the plain page.
                   auto more = h->findAll(ui::Query::label("More"));
                   if (more.size() < 2) return;
                   ui::Point p{more[1].frame.x + more[1].frame.width / 2,
                               more[1].frame.y + more[1].frame.height / 2};
                   h->handle(ui::MouseDown{p});
                   h->handle(ui::MouseUp{p});
                   // The menu has to be open before its Delete item can be found by text.
                   h.settle();
                   h->click(ui::Query::text("Delete"));
                 }});
  shots.add({.name = "machines-attach-earlier",
             .summary = "the attach dialog starting a machine on an earlier saved version",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-lab"); },
             .prepare =
                 [](ShotContext&, ui::HeadlessHost& h) {
                   h->click(ui::Query::text("Attach a machine"));
                   // The dialog's fields exist only once it has been laid out, so the Name field
                   // cannot be clicked before this.
                   h.settle();
                   // Clicking gives the field the focus, which is where the typed text goes.
                   h->click(ui::Query::label("Name"));
                   h->typeText("train-2");
                   h->click(ui::Query::text("Change"));
                   h.settle();
                   // Matches the earlier of the two versions seeded for ws-lab. The list that
                   // holds it appears after Change and the settle above.
                   h->click(ui::Query::text("v1"));
                 }});
  shots.add({.name = "machines-attach",
             .summary = "the attach dialog over the Machines page, a name typed, warning of applications the "
                        "current version lacks",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-lab"); },
             .prepare =
                 [](ShotContext&, ui::HeadlessHost& h) {
                   // Stays on the current version, unlike machines-attach-earlier. That is version
                   // 2, whose snapshot holds no applications, and so the warning appears.
                   h->click(ui::Query::text("Attach a machine"));
                   h.settle();
                   h->click(ui::Query::label("Name"));
                   h->typeText("train-2");
                 }});
  shots.add({.name = "machines-apps",
             .summary = "application strips in each phase, the SSH-access strip, a machine at the limit and "
                        "one waiting for payment",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-lab"); },
             .prepare =
                 [](ShotContext&, ui::HeadlessHost& h) {
                   // The second running machine asks for access when an application is chosen.
                   auto menus = h->findAll(ui::Query::label("Open an application in my browser"));
                   // Indexing without this check would read past the end when only one menu is
                   // present. Index 1 is lab-spare, the running machine without prepared tunnels.
                   if (menus.size() < 2) return;
                   press(h, menus[1]);
                   h->click(ui::Query::text("ComfyUI"));
                 }});
  shots.add({.name = "machines-attach-versions",
             .summary = "the attach dialog with the saved versions listed to choose from",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-lab"); },
             .prepare =
                 [](ShotContext&, ui::HeadlessHost& h) {
                   h->click(ui::Query::text("Attach a machine"));
                   h.settle();
                   // Ends with the list open and nothing chosen; picking an entry would close in
                   // on the state of machines-attach-earlier.
                   h->click(ui::Query::text("Change"));
                 }});
  shots.add(
      {.name = "machines-no-snapshot",
       .summary = "a workspace with nothing saved yet, under a failed action's banner and the account's "
                  "machine limit",
       .open = [](ShotContext& c) {
         // Writes the two notices straight into the model, since no request in this shot fails.
         // Both maps are keyed by workspace id, so the key must be the workspace the page opens.
         return machinesPage(c, "ws-thesis", [](app::MachinesViewModel& machines) {
           machines.actionError =
               std::map<std::string, std::string>{{"ws-thesis", "Couldn't pause train-24g. Try again."}};
           // The message, the limit and the list describe one situation and are not derived from
           // each other: 2 in the text, 2 in the field, two machines listed. The machines listed
           // belong to other workspaces.
           app::MachineLimit::Refusal refusal{
               .message = "This account runs 2 machines at a time.",
               .limit = 2,
               .running = {{"train-24g", "Render farm", "ws-render"}, {"lab-gpu", "Lab", "ws-lab"}}};
           machines.machineLimit = std::map<std::string, app::MachineLimit::Note>{
               {"ws-thesis", {app::MachineLimit::Then::attach, refusal}}};
         });
       }});
  shots.add({.name = "machines-none-attached",
             .summary = "a workspace with a saved version and no machine",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-saved"); }});
  // The id is in neither the listing nor the seed, so the page finds no card for it.
  shots.add({.name = "machines-no-workspace",
             .summary = "the Machines page without a workspace",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-gone"); }});
  shots.add({.name = "machines-ssh-setup",
             .summary = "the confirmation that sets up SSH access before an application opens",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-lab"); },
             .prepare =
                 [](ShotContext&, ui::HeadlessHost& h) {
                   // Follows the same path as machines-apps but goes one step further. Choosing an
                   // application on a machine without access brings up the request, and the settle
                   // lets its "Set up" button appear before it is clicked.
                   auto menus = h->findAll(ui::Query::label("Open an application in my browser"));
                   if (menus.size() < 2) return;
                   press(h, menus[1]);
                   h->click(ui::Query::text("JupyterLab"));
                   h.settle();
                   h->click(ui::Query::text("Set up"));
                 }});
  // The card's flag in ShotWorkspaces makes the workspace wait; seed gives it a current version
  // but adds no machine to it.
  shots.add({.name = "machines-awaiting-card",
             .summary = "a workspace waiting for a card, with no machines yet",
             .open = [](ShotContext& c) { return machinesPage(c, "ws-unpaid"); }});
}

}  // namespace quarro::testing::appshots
