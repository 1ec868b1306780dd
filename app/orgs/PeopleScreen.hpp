// The People page: everybody in the organization on screen with their role and workspaces, the invitations
// still waiting, and the organization's own actions, with the dialogs that change them. It reads and acts
// through the organizations model only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "billing/PaymentMethod.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orgs/MachineActivity.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgsViewModel.hpp"
#include "orgs/RunningMachines.hpp"
#include "orgs/TransferCopy.hpp"
#include "orgs/WorkspaceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PeopleScreen {
  // The dialog on screen.
  struct Dialog {
    enum class Kind { invite, workspaces, remove, transfer, leave, rename, deleteOrg };
    Kind kind = Kind::invite;
    std::optional<OrgPerson> person;  // workspaces, remove
    std::optional<std::string> card;  // transfer
    TransferCopy::CardOwner owner;    // transfer

    std::string id() const;
  };

  std::shared_ptr<SignedInSession> auth;
  OrgsViewModel* orgs = nullptr;
  const MachineActivity* machines = nullptr;
  Org org;
  std::vector<WorkspaceRef> workspaces;
  std::optional<std::string> activeWorkspaceId;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  // The signed-in user first, then everybody else, each group in the reply's order.
  static std::vector<OrgPerson> sorted(const std::vector<OrgPerson>& people);
  // The person's machines running or starting, per listed workspace, in list order.
  static RunningMachines runningMachines(const std::string& sub, const std::vector<WorkspaceRef>& workspaces,
                                         const MachineActivity* machines);
  // "Visa •••• 4242" from the card on file; none without one.
  static std::optional<std::string> cardText(const std::optional<PaymentMethod>& method);

  struct State;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
