// The Jobs page: a workspace's jobs in every state with their filter chips, and the run-a-job sheet.
#include <memory>

#include "AppShotFeatures.hpp"
#include "ShotMachines.hpp"
#include "jobs/JobsScreen.hpp"
#include "machines/MachinesViewModel.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::testing::appshots {
namespace {

using nlohmann::json;
using platform::dispatch::Async;

// Shows the Jobs page over a fake set of machines and jobs seeded at registration. Opening a shot
// builds a machines view model that loads from the fake orchestrator, beside a fixed listing of
// two workspaces, and the workspace id passed in picks what the screen shows. The run-a-job shots
// then drive the opened page by clicks and typing. The workspace ids are repeated in the listing,
// the load and the seeding, and must agree in all three.
class AccountSession : public app::SignedInSession {
 public:
  explicit AccountSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// A listing that counts as loaded from the start: the cards are always present and reload
// completes without changing them.
class ShotWorkspaces : public app::WorkspaceListing {
 public:
  std::optional<std::vector<Card>> loadedCards() const override {
    return std::vector<Card>{{"ws-jobs", std::nullopt, "Training", false, std::nullopt},
                             {"ws-quiet", std::nullopt, "Quiet studio", false, std::nullopt}};
  }
  Async<void> reload(std::shared_ptr<app::SignedInSession>) override { co_return; }
  const platform::dispatch::Lifetime& lifetime() const override { return life_; }

 private:
  platform::dispatch::Lifetime life_;
};

// The listing is held by value and the screen gets its address. That address stays valid because
// the whole object sits behind a shared pointer that the view factory holds.
struct JobsModels {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<AccountSession> session;
  std::unique_ptr<app::MachinesViewModel> machines;
  ShotWorkspaces workspaces;
};

// An id outside the listing, such as "ws-gone", is accepted and gives the page without a
// workspace.
std::function<ui::View()> jobsPageOf(ShotContext& c, std::string workspace) {
  auto m = std::make_shared<JobsModels>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<AccountSession>(c.account().token);
  app::MachinesViewModel::Services services;
  services.main = c.main;
  services.clock = c.clock;
  services.clients.session = app::urlSession(*m->http);
  auto base = c.fakes.orchestrator.baseUrl();
  services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
  m->machines = std::make_unique<app::MachinesViewModel>(services);
  // Both workspaces are loaded whichever one is shown. The function returns without waiting for
  // the load to finish, so jobs may arrive after the first drawing.
  platform::dispatch::spawn(c.main.executor(), m->machines->load(m->session, {{"ws-jobs", std::nullopt},
                                                                              {"ws-quiet", std::nullopt}}));
  app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
  return [m, workspace, main] {
    return ui::View(app::JobsScreen{m->session, &m->workspaces, m->machines.get(), workspace, main});
  };
}

std::function<ui::View()> jobsPage(ShotContext& c) {
  return jobsPageOf(c, "ws-jobs");
}

// Expects the Jobs page to be open with its run button showing, and leaves the sheet open with the
// command typed but not submitted.
void typeCommand(ui::HeadlessHost& h) {
  h->click(ui::Query::text("Run a job"));
  // The sheet must have appeared before its text field can be found.
  h.settle();
  // Typing names no target, so the field is clicked first to take the input.
  h->click(ui::Query::role("textField"));
  h->typeText("python train.py --epochs 5");
}

// The machine's id is derived from its name, "train-24g" giving "m-train-24g", so the name must
// match a machine added in seed. Seconds are the running time, 0 for a job still queued.
json job(std::string id, std::string machine, std::string command, std::string status, int seconds,
         json extra = json::object()) {
  json j = {
      {"id", id},         {"machine_id", "m-" + machine}, {"machine_name", machine}, {"command", command},
      {"status", status}, {"running_seconds", seconds}};
  // Merged last, so a key in extra replaces one set above; the failed job uses this to add its
  // exit code.
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

// The six jobs cover five statuses, with succeeded appearing twice. Their running times range from
// 1 second to 7300, which is 2 hours, 1 minute and 40 seconds, so short and long durations both
// appear.
void seed(ShotFakes& fakes) {
  auto& machines = shotMachines(fakes);
  machines.addMachine("ws-jobs", {{"machine",
                                   {{"id", "m-train-24g"},
                                    {"name", "train-24g"},
                                    {"size_id", "gpu-24"},
                                    {"status", "running"},
                                    {"home_used_gb", 80}}}});
  machines.addMachine("ws-jobs", {{"machine",
                                   {{"id", "m-eval-large"},
                                    {"name", "eval-large"},
                                    {"size_id", "large"},
                                    {"status", "running"},
                                    {"home_used_gb", 200}}}});
  machines.addJob("ws-jobs", job("job-6", "train-24g", "python train.py --epochs 3", "running", 3725));
  machines.addJob("ws-jobs", job("job-5", "eval-large", "python eval.py --suite full", "queued", 0));
  machines.addJob(
      "ws-jobs", job("job-4", "train-24g", "bash scripts/prepare-data.sh", "failed", 95, {{"exit_code", 2}}));
  machines.addJob("ws-jobs", job("job-3", "eval-large", "gpu-status", "succeeded", 1));
  machines.addJob("ws-jobs", job("job-2", "train-24g", "python train.py --epochs 1", "canceled", 640));
  machines.addJob("ws-jobs", job("job-1", "train-24g", "pip install -r requirements.txt", "succeeded", 7300));
  // A workspace whose only machine is paused and that has run nothing yet.
  machines.addMachine("ws-quiet", {{"machine",
                                    {{"id", "m-idle"},
                                     {"name", "idle-box"},
                                     {"size_id", "gpu-24"},
                                     {"status", "paused"},
                                     {"home_used_gb", 40}}}});
}

}  // namespace

void addJobsShots(ShotRegistry& shots, ShotFakes& fakes) {
  seed(fakes);
  shots.add(
      {.name = "jobs-page",
       .summary = "the Jobs page: jobs running, queued, failed, finished and canceled, with filter chips",
       .open = jobsPage});
  shots.add({.name = "jobs-run-sheet",
             .summary = "the run-a-job sheet with a command typed",
             .open = jobsPage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { typeCommand(h); }});
  shots.add({.name = "jobs-run-sheet-error",
             .summary = "the run-a-job sheet after the machine refused the command",
             .open = jobsPage,
             .prepare = [](ShotContext& c, ui::HeadlessHost& h) {
               // The refusal is set up before the sheet is submitted, so that the click on "Run"
               // at the end meets it.
               shotMachines(c.fakes).refuse("submit", 500);
               typeCommand(h);
               // Lets the typed command reach the sheet before it is submitted.
               h.settle();
               h->click(ui::Query::text("Run"));
             }});
  shots.add({.name = "jobs-nothing-yet",
             .summary = "the Jobs page of a workspace with no running machine and no jobs",
             .open = [](ShotContext& c) { return jobsPageOf(c, "ws-quiet"); }});
  shots.add({.name = "jobs-no-workspace",
             .summary = "the Jobs page without a workspace",
             .open = [](ShotContext& c) { return jobsPageOf(c, "ws-gone"); }});
}

}  // namespace quarro::testing::appshots
