// Which actions the header of a workspace page offers for its status, busy action and connection.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "workspaces/WorkstationCardData.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

struct WorkspaceHeaderAction {
  enum class Kind { finishPayment, connect, pause, starting, resume, saveEnvironment, menu };
  Kind kind;
  bool busy = false;
  bool disabled = false;
  bool operator==(const WorkspaceHeaderAction&) const = default;
};

struct WorkspaceHeaderActions {
  WorkspaceHeaderActions() = delete;
  static std::vector<WorkspaceHeaderAction> of(const WorkstationCardData& card,
                                               std::optional<WorkstationsViewModel::Action> busy,
                                               const std::optional<std::string>& connectingId,
                                               bool hasEnvironmentEntry);
};

}  // namespace quarro::app
