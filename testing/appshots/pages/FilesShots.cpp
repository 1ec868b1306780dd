// The Files page: a running workspace's shared folder with its storage and cost, and a workspace stopped for
// lack of credit, naming the organization whose credit ran out.
#include <memory>

#include "quarro/platform/dispatch/Task.hpp"

#include "AppShotFeatures.hpp"
#include "ShotCredit.hpp"
#include "files/FilesScreen.hpp"

namespace quarro::testing::appshots {
namespace {

using platform::dispatch::Async;

// Shows the Files page for one workspace, whose card is made here and put straight into the
// workspaces view model as already loaded. The shots differ only in the workspace's status and in
// whether it is listed at all. Credit is the exception: it goes through the fake orchestrator, so
// it is seeded before the shots are registered.
class AccountSession : public app::SignedInSession {
 public:
  explicit AccountSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// The screen receives plain pointers to both view models, so the view factory must keep this
// object alive. The members stand in the order they are built and are destroyed in reverse, which
// lets the credit model go before the workspaces model whose clients it was made from.
struct FilesModels {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<AccountSession> session;
  std::unique_ptr<app::WorkstationsViewModel> workspaces;
  std::unique_ptr<app::FilesCreditModel> credit;
};

app::WorkstationCardData workspace(const ShotContext& c, app::WorkstationStatus status) {
  app::WorkstationCardData card;
  card.id = "ws-files";
  card.name = "Render farm";
  card.status = status;
  // 45 times 1,073,741,824 bytes, so a GB is counted here as 1024 cubed.
  card.sharedBytes = 48'318'382'080;  // 45 GB
  // Paused always means stopped for credit in these shots, so the reason and the organization to
  // name come with it. The other statuses leave both unset.
  if (status == app::WorkstationStatus::paused) {
    card.stopReason = app::WorkspaceStopReason::credit;
    card.org = app::WorkspaceOrgRef{c.account().orgId, c.account().orgName, app::OrgRole::owner};
  }
  return card;
}

// The page for a workspace in `status`; without `listed` the shell's current workspace is not in the list.
std::function<ui::View()> filesPage(ShotContext& c, app::WorkstationStatus status, bool listed = true) {
  auto m = std::make_shared<FilesModels>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<AccountSession>(c.account().token);
  app::WorkstationsViewModel::Services services;
  services.clock = c.clock;
  services.clients.session = app::urlSession(*m->http);
  services.main = c.main;
  auto base = c.fakes.orchestrator.baseUrl();
  services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
  // The services are handed over here, so they must be complete before this line.
  m->workspaces = std::make_unique<app::WorkstationsViewModel>(services);
  m->workspaces->auth = m->session;
  app::Catalog catalog;
  // At this rate the 45 GB of the sample workspace come to 495 cents a month.
  catalog.sharedCentsPerGbMonth = 11;
  m->workspaces->catalog = catalog;
  // Setting the state directly means the page needs no listing request. When not listed, the list
  // is empty while the screen is still asked for "ws-files", which produces the page without a
  // workspace.
  m->workspaces->state = app::WorkstationsViewModel::ViewState{app::WorkstationsViewModel::ViewState::Loaded{
      listed ? std::vector{workspace(c, status)} : std::vector<app::WorkstationCardData>{}}};
  m->credit = std::make_unique<app::FilesCreditModel>(m->workspaces->clients());
  app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
  // The action passed to the screen finishes at once and does nothing, so the open button leads
  // nowhere in a shot.
  return [m, main] {
    return ui::View(app::FilesScreen{m->session, m->workspaces.get(), m->credit.get(),
                                     std::string("ws-files"), [](std::string) -> Async<void> { co_return; },
                                     main});
  };
}

}  // namespace

void addFilesShots(ShotRegistry& shots, ShotFakes& fakes) {
  seedCredit(fakes);  // the stopped page words the stop by whether the organization has credit
  shots.add({.name = "files-running",
             .summary = "the files page of a running workspace: storage, cost and the open button",
             .open = [](ShotContext& c) { return filesPage(c, app::WorkstationStatus::running); }});
  shots.add({.name = "files-stopped-credit",
             .summary = "the files page of a workspace stopped for lack of its organization's credit",
             .open = [](ShotContext& c) { return filesPage(c, app::WorkstationStatus::paused); }});
  shots.add({.name = "files-starting",
             .summary = "the files page of a workspace that is starting: no button until it runs",
             .open = [](ShotContext& c) { return filesPage(c, app::WorkstationStatus::provisioning); }});
  // The running status has no effect here, because no card is built when the workspace is not
  // listed.
  shots.add({.name = "files-no-workspace",
             .summary = "the files page without a workspace: the notice alone",
             .open = [](ShotContext& c) { return filesPage(c, app::WorkstationStatus::running, false); }});
}

}  // namespace quarro::testing::appshots
