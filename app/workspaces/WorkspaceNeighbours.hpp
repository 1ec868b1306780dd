// What the workspace page needs of the features around it: the machines of a workspace, the connect flow,
// and the applications and environment blocks. The shell's `ShellNeighbours` provides it from the app's own
// models; tests and the page shots pass a stand-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

class WorkspaceNeighbours {
 public:
  virtual ~WorkspaceNeighbours() = default;
  // The status texts of the workspace's machines, in order.
  virtual std::vector<std::string> machineStatuses(const std::string& workspaceId) const = 0;
  // The names of the machines whose status is not "deleted", in order.
  virtual std::vector<std::string> liveMachineNames(const std::string& workspaceId) const = 0;
  // How many job runs and saved environment versions the workspace has.
  virtual int jobCount(const std::string& workspaceId) const = 0;
  virtual int environmentVersions(const std::string& workspaceId) const = 0;
  // How many machines the workspace may run at once; below 1 shows no limit.
  virtual int machineLimit(const std::string& workspaceId) const = 0;
  // The workspace or machine a connection is being made to, if any.
  virtual std::optional<std::string> connectingId() const = 0;
  // Starts connecting to the workspace's desktop.
  virtual void connect(const WorkstationCardData& card) = 0;
  // The button that saves the workspace's environment, when its environment is known.
  virtual std::optional<platform::ui::View> saveEnvironmentButton(const std::string& workspaceId) const = 0;
  // The applications section of the workspace page and the saved-environment section of the snapshots page.
  virtual platform::ui::View applicationsBlock(const WorkstationCardData& card) const = 0;
  virtual platform::ui::View environmentBlock(const std::string& workspaceId) const = 0;
};

}  // namespace quarro::app
