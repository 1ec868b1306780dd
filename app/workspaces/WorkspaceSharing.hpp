// Who can use a workspace: the workspace whose dialog is open and the dialog's page state, with the load of
// its people.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/ui/Binding.hpp"

#include "models/LoadState.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orgs/WorkspacePeople.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

struct SharingTarget {
  std::string id;
  std::string name;
  std::optional<std::string> region;
  std::string orgId;
  std::string orgName;

  static SharingTarget of(const WorkstationCardData& card, const WorkspaceOrgRef& org);
  bool operator==(const SharingTarget&) const = default;
};

// The page state of the dialog.
struct WorkspaceSharing {
  platform::ui::Binding<std::optional<SharingTarget>> sharing;
  platform::ui::Binding<LoadState<WorkspacePeople>> people;
  platform::ui::Binding<std::optional<std::string>> error;

  static constexpr const char* loadFailed = "Couldn't load who can use this workspace.";

  // Opens the dialog for `target` from a clean state, loading; the answer of `fetch` is kept only while the
  // dialog is still open for the same workspace, so a late answer never shows under another workspace.
  static platform::dispatch::Async<void> open(
      WorkspaceSharing state, SharingTarget target,
      std::function<platform::dispatch::Async<OrchestratorClient::Result<WorkspacePeople>>()> fetch);
};

}  // namespace quarro::app
