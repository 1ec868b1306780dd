// The prepaid credit of the organizations whose workspaces stopped for lack of credit, per workspace, as the
// files page reads it. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "credit/PrepaidCredit.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"

namespace quarro::app {

class FilesCreditModel : public platform::ui::ObservableObject {
 public:
  // A client on the default region for the session.
  using MakeClient = std::function<OrchestratorClient(std::shared_ptr<SignedInSession>)>;
  explicit FilesCreditModel(MakeClient makeClient) : makeClient_(std::move(makeClient)) {}

  platform::ui::Published<std::map<std::string, PrepaidCredit>> credit{*this};
  platform::ui::Published<std::map<std::string, WorkspaceOrgRef>> creditOrg{*this};

  // Reads the organization's credit for the workspace, only for an organization the user owns; a failed read
  // changes nothing more.
  platform::dispatch::Async<void> loadCredit(std::string workspaceId, WorkspaceOrgRef org,
                                             std::shared_ptr<SignedInSession> auth);

 private:
  MakeClient makeClient_;
};

}  // namespace quarro::app
