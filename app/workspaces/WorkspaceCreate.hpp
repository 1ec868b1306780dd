// Creating a workspace from the workspace list: the name's checks, the create in the fastest region with its
// refusals (a create the spend cap refused prompts through the cap), and what each region can provision now.
// A part of the workspace list model, which hands it the session, the catalogue, the reload and the checkout.
// Main thread only; its asynchronous members are awaited by tasks spawned with the owner's lifetime.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/Catalog.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/RegionCapacity.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"
#include "workspaces/WorkspaceName.hpp"
#include "workspaces/WorkspaceSpendCap.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

class WorkspaceCreate {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;

  // What a create asks and where it goes.
  struct Services {
    OrchestratorClients clients;
    ServiceRef<platform::dispatch::MainExecutor> main;
    // The region that answers fastest, asked through the clients' session.
    std::function<Async<std::string>(UrlSession session)> bestRegion;
  };
  // What it needs of the list it belongs to.
  struct Hooks {
    // The list's signed-in session; none before the first load.
    std::function<std::shared_ptr<SignedInSession>()> session;
    // The catalogue the list loaded, for the size a workspace is created with.
    std::function<const std::optional<Catalog>&()> catalog;
    // Loads the list again.
    std::function<Async<void>(std::shared_ptr<SignedInSession> session)> reload;
    // Opens the web checkout of a workspace created to wait for payment.
    std::function<void(const std::string& id)> openCheckout;
  };

  static constexpr std::size_t nameLimit = WorkspaceName::limit;

  // Its fields publish through `owner`; a create the cap refused prompts through `spendCap`.
  WorkspaceCreate(platform::ui::ObservableObject& owner, WorkspaceSpendCap& spendCap, Services services,
                  Hooks hooks);

  platform::ui::Published<bool> creating;
  platform::ui::Published<std::optional<std::string>> createError;
  platform::ui::Published<std::optional<std::string>> createNameError;
  platform::ui::Published<std::optional<std::string>> lastCreatedID;
  platform::ui::Published<int> createCompleted;
  // What the list reply says can be provisioned, for a region without a capacity of its own.
  platform::ui::Published<bool> canProvision;
  platform::ui::Published<std::map<std::string, bool>> sizeAvailability;
  platform::ui::Published<std::map<std::string, RegionCapacity>> capacityByRegion;
  // The fastest region, where a create goes.
  platform::ui::Published<std::optional<std::string>> createRegion;

  // Creates a workspace in the fastest region; true when it was created.
  Async<bool> create(std::optional<std::string> name, std::string streamQuality,
                     std::optional<std::string> orgId, std::vector<std::string> access, bool requireCheckout);
  bool canCreate(const std::optional<std::string>& region) const;
  bool canProvisionIn(const std::optional<std::string>& region) const;
  bool isSizeAvailable(const std::string& sizeId, const std::optional<std::string>& region) const;

 protected:
  // Finds the fastest region and the capacity of it and of each card's region.
  Async<void> refreshCapacity(std::shared_ptr<SignedInSession> session,
                              std::vector<WorkstationCardData> cards);

 private:
  const RegionCapacity* capacity(const std::optional<std::string>& region) const;
  Async<bool> createNamed(std::string trimmed, std::string streamQuality, std::optional<std::string> orgId,
                          std::vector<std::string> access, bool requireCheckout);

  WorkspaceSpendCap& spendCap_;
  Services services_;
  Hooks hooks_;
};

}  // namespace quarro::app
