// The prepaid credit of the organizations whose workspaces stopped for lack of credit, per workspace, as the
// files page reads it. Main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "credit/PrepaidCredit.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"

namespace quarro::app {

class FilesCreditModel : public platform::ui::ObservableObject {
 public:
  // Credit is read in the default region.
  explicit FilesCreditModel(OrchestratorClients clients) : clients_(std::move(clients)) {}

  platform::ui::Published<std::map<std::string, PrepaidCredit>> credit{*this};
  platform::ui::Published<std::map<std::string, WorkspaceOrgRef>> creditOrg{*this};

  // Reads the organization's credit for the workspace, only for an organization the user owns; a failed read
  // changes nothing more.
  platform::dispatch::Async<void> loadCredit(std::string workspaceId, WorkspaceOrgRef org,
                                             std::shared_ptr<SignedInSession> auth);

 private:
  OrchestratorClients clients_;
};

}  // namespace quarro::app
