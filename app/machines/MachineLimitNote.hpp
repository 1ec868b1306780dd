// The note a page shows in place after attaching or resuming a machine was refused because the organization
// runs as many machines as it may: the limit, and which machine to pause. No buttons.
#pragma once

#include <optional>
#include <string>

#include "models/MachineLimit.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct MachineLimitNote {
  MachineLimit::Note note;
  // The page's workspace: running machines of other workspaces are named with their workspace.
  std::optional<std::string> workspaceId;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
