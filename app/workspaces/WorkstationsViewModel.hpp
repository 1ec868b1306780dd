// The user's workspaces for one window, as the workspace pages read them: made of one part per concern,
// each with its own fields, services and hooks, and wired together here. Main thread only; the asynchronous
// members are awaited by tasks spawned with the model's lifetime().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"

#include "billing/WebBilling.hpp"
#include "models/PairingTarget.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"
#include "workspaces/WorkspaceActions.hpp"
#include "workspaces/WorkspaceCreate.hpp"
#include "workspaces/WorkspaceList.hpp"
#include "workspaces/WorkspaceSpendCap.hpp"
#include "workspaces/WorkspaceWatches.hpp"
#include "workspaces/WorkspaceWebLinks.hpp"
#include "workspaces/WorkstationList.hpp"
#include "workspaces/WorkstationsSnapshot.hpp"

namespace quarro::app {

// The parts whose fields the pages and tests read and bind to (the list, the watches' tasks, the actions,
// the spend cap, the create) are its bases, each publishing through this model: the pages name every field
// on the one model they observe (`model->state`, `model->busyAction`), not on a part of it. The web links,
// which it only calls, are a member, and the stream target a function of its own (`workspaceStreamTarget`).
class WorkstationsViewModel : public platform::ui::ObservableObject,
                              public WorkspaceList,
                              public WorkspaceWatches,
                              public WorkspaceActions,
                              public WorkspaceSpendCap,
                              public WorkspaceCreate {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;

  // Where requests and watches go and how time passes.
  struct Services {
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    OrchestratorClients clients;
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::defaults::DefaultsStore> defaults = platform::defaults::DefaultsStore::standard();
    // The region that answers fastest within 1.5 s, asked through the model's session.
    std::function<Async<std::string>(UrlSession session)> bestRegion = [](UrlSession session) {
      return RegionRegistry::bestRegion(1.5, std::move(session));
    };
    // Opens a page in the user's browser.
    std::function<void(const std::string& url)> openUrl = [](const std::string& url) {
      platform::ui::systemDesktopOpener()->openURL(url);
    };
    // The service's web site (scheme and host).
    std::string webBaseUrl = WebBilling::siteRoot();
  };

  WorkstationsViewModel();
  explicit WorkstationsViewModel(Services services);
  ~WorkstationsViewModel() override;

  // What tasks awaiting the model's asynchronous members are spawned with.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }
  const OrchestratorClients& clients() const { return services_.clients; }

  // A message of the list watch: the spend cap, then the cards (an action under way keeps its status).
  void applySnapshot(const WorkstationsSnapshot& snapshot);

  // Where to stream a workspace from; the defaults with an empty address when its details are missing.
  Async<PairingTarget> makeTarget(std::string id, std::optional<std::string> region,
                                  std::shared_ptr<SignedInSession> session) const;

  // Saves the account's monthly cap in cents (0 turns it off) and answers the pending prompt.
  Async<void> saveSpendCap(std::int64_t cents);
  std::optional<std::string> checkoutUrl(const std::string& id) const { return links_.checkoutUrl(id); }
  void openCheckout(const std::string& id) const { links_.openCheckout(id); }
  void openBilling(const std::optional<std::string>& orgId) const { links_.openBilling(orgId); }

 private:
  void listReceived(const WorkstationList& reply);
  Async<void> listShown(std::shared_ptr<SignedInSession> session, Cards cards);

  Services services_;
  WorkspaceWebLinks links_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
