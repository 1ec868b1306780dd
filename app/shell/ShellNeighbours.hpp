// The workspace page's neighbours in the app: the machines, jobs and environment versions of the shell's
// machines model, the connect flow of the page's own coordinator (which streams the workspace's desktop in
// the stream window), and the window's environment model behind the applications section, the
// saved-versions block and its save button. Main thread; one per workspace page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "apps/ApplicationsViewModel.hpp"
#include "apps/AttachMachineSheets.hpp"
#include "apps/EnvironmentViewModel.hpp"
#include "machines/MachinesViewModel.hpp"
#include "models/ServiceRef.hpp"
#include "streaming/connect/ConnectCoordinator.hpp"
#include "workspaces/WorkspaceNeighbours.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

class ShellNeighbours final : public WorkspaceNeighbours, public platform::ui::ObservableObject {
 public:
  // The shell's models and session, the page's connect flow and the window's environment model; tasks hold
  // them, so a page closed meanwhile leaves nothing dangling.
  struct Services {
    std::shared_ptr<WorkstationsViewModel> model;
    std::shared_ptr<MachinesViewModel> machines;
    std::shared_ptr<ApplicationsViewModel> applications;
    std::shared_ptr<SignedInSession> auth;
    // None: Connect does nothing.
    std::shared_ptr<ConnectCoordinator> coordinator;
    std::shared_ptr<EnvironmentViewModel> environment;
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  };

  explicit ShellNeighbours(Services services);

  // The save dialog of the snapshots page, asked for by its save button (the page's views set it).
  mutable platform::ui::Published<bool> confirmingSave{*this, false};
  EnvironmentViewModel& environment() { return *environment_; }

  std::vector<std::string> machineStatuses(const std::string& workspaceId) const override;
  std::vector<std::string> liveMachineNames(const std::string& workspaceId) const override;
  int jobCount(const std::string& workspaceId) const override;
  int environmentVersions(const std::string& workspaceId) const override;
  int machineLimit(const std::string& workspaceId) const override;
  std::optional<std::string> connectingId() const override;
  void connect(const WorkstationCardData& card) override;
  std::optional<platform::ui::View> saveEnvironmentButton(const std::string& workspaceId) const override;
  platform::ui::View applicationsBlock(const WorkstationCardData& card) const override;
  platform::ui::View environmentBlock(const std::string& workspaceId) const override;

 private:
  // The machines feature's attach dialogs, for both blocks.
  AttachMachineSheets attachSheets() const;

  std::shared_ptr<WorkstationsViewModel> model_;
  std::shared_ptr<MachinesViewModel> machines_;
  std::shared_ptr<ApplicationsViewModel> applications_;
  std::shared_ptr<SignedInSession> auth_;
  std::shared_ptr<ConnectCoordinator> coordinator_;
  ServiceRef<platform::dispatch::MainExecutor> main_;
  std::shared_ptr<EnvironmentViewModel> environment_;
};

}  // namespace quarro::app
