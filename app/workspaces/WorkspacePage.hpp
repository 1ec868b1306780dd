// The page of one workspace: its header with the actions its status allows and the summary of machines,
// environment and shared folder, then the applications; or, on the snapshots page, the saved environments.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

#include "models/ServiceRef.hpp"
#include "workspaces/WorkspaceNeighbours.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

enum class WorkspaceSection { workspace, snapshots };

struct WorkspacePage {
  WorkstationCardData card;
  WorkstationsViewModel* model = nullptr;
  WorkspaceNeighbours* neighbours = nullptr;
  WorkspaceSection section = WorkspaceSection::workspace;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  // The workspace menu's entries.
  std::function<void()> onRename;
  std::function<void()> onDelete;
  std::function<void()> onPeople;  // offered for a workspace of an organization

  // Whether the user may manage the workspace: an owner of its organization, or it has none.
  static bool hasMenu(const WorkstationCardData& card);

  // "None", "2", "2 of 4": machines not deleted, and the limit when there is one.
  static std::string machinesValue(const std::vector<std::string>& statuses, int limit);
  // "—" while unknown, "Empty" for nothing, else the size in gigabytes.
  static std::string sharedValue(const std::optional<std::int64_t>& bytes);
  // The name, or "Workspace" without one.
  static std::string title(const WorkstationCardData& card);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
