// The files controller's services in the app.
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"

#include "files/FilesConfigMaker.hpp"
#include "files/FilesController.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"
#include "workspaces/WorkspaceStreamTarget.hpp"

namespace quarro::app {

FilesController::Services FilesController::standardServices(std::function<bool()> isSignedIn,
                                                            OrchestratorClients clients) {
  Services s;
  s.isSignedIn = std::move(isSignedIn);
  s.listWorkstations = [clients](Session auth) -> Async<std::optional<Cards>> {
    auto client = clients.client(auth);
    auto list = co_await workspace_api::workstations(client);
    if (!list) {
      auto* net = list.error().as<platform::net::NetError>();
      platform::log::Logger("app.quarro", "files")
          .error("files: list failed: {}",
                 net ? net->message : std::string("the orchestrator refused the list"));
      co_return std::nullopt;
    }
    Cards cards;
    cards.reserve(list->workstations.size());
    for (auto& w : list->workstations) cards.emplace_back(w, std::nullopt);
    co_return cards;
  };
  // The client identity is made at launch at low priority and may still be in the making when the first
  // list names a running workspace: it is waited for here, on a thread of its own, so the pairing that reads
  // it next never holds the main thread.
  auto identityWait = std::make_shared<platform::dispatch::ConcurrentQueue>("app.quarro.files.identity", 1);
  auto maker = std::make_shared<FilesConfigMaker>(
      [clients, identityWait](std::string id, std::optional<std::string> region,
                              Session auth) -> Async<PairingTarget> {
        co_await identityWait->run([] { (void)HostIdentity::shared(); });
        auto client = clients.client(std::move(auth), region);
        co_return co_await workspaceStreamTarget(std::move(client), std::move(id), std::move(region));
      },
      HostSessionServices::standard());
  s.makeConfig = [maker](WorkstationCardData card, Session auth) {
    return maker->make(std::move(card), auth);
  };
  return s;
}

}  // namespace quarro::app
