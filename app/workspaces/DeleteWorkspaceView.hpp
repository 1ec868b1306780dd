// The card that deletes a workspace: everything that goes with it, armed only once its name is typed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

struct DeleteWorkspaceView {
  WorkstationCardData workspace;
  std::vector<std::string> machineNames;  // machines not deleted
  int jobs = 0;
  int envVersions = 0;
  bool onlyWorkspace = false;
  std::optional<std::string> orgName;
  std::function<void()> onCancel;
  std::function<void()> onDelete;

  // The name to type: the workspace's name, or "Workspace".
  std::string displayName() const;
  // The typed text without spaces and tabs at either end equals the display name exactly.
  bool confirmed(const std::string& typed) const;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
