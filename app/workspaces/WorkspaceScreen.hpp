// The page of the chosen workspace (or its snapshots): a spinner while the list loads, the error with its
// action, the first-run page, or the page of the workspace, with the alert of a failed action.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

#include "models/ServiceRef.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orgs/Org.hpp"
#include "workspaces/WorkspaceNeighbours.hpp"
#include "workspaces/WorkspacePage.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

class OrgsViewModel;

struct WorkspaceScreen {
  std::shared_ptr<SignedInSession> auth;
  WorkstationsViewModel* model = nullptr;
  WorkspaceNeighbours* neighbours = nullptr;
  std::optional<std::string> workspaceId;
  WorkspaceSection section = WorkspaceSection::workspace;
  // Ends the expired session so the sign-in screen comes back.
  std::function<void()> signOut;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  // The organization the page was opened for: where "Billing" leads.
  std::optional<std::string> orgId;
  // The organizations model and the organization new workspaces go to (the create form's members and rates).
  OrgsViewModel* orgs = nullptr;
  std::optional<Org> org;
  // The create form over the page; owned by the shell.
  std::optional<platform::ui::Binding<bool>> showCreate;

  // Posted when the web checkout hands the user back to the app.
  static constexpr const char* checkoutReturned = "quarroCheckoutReturned";
  static constexpr const char* emptyDetail =
      "Create one for your files, your environment and a desktop. Attach a machine when you need a whole "
      "GPU.";

  // The shown card: the first with the id while the list is loaded.
  static std::optional<WorkstationCardData> workspace(const WorkstationsViewModel::ViewState& state,
                                                      const std::optional<std::string>& id);
  // How many loaded workspaces share the card's organization (all of them without one); 0 unless loaded.
  static int orgWorkspaceCount(const WorkstationsViewModel::ViewState& state,
                               const WorkstationCardData& card);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
