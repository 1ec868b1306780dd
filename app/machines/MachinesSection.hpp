// The machines block of the workspace on the Machines page: the grid of machine cards and everything that
// explains their situation around it (the read error, the last failed action, the payment and machine-limit
// notes), or the loading, waiting-for-a-card and empty states. It owns no data: all comes from the model.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "machines/MachineCardView.hpp"
#include "machines/MachinesViewModel.hpp"
#include "models/Catalog.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

class ApplicationsViewModel;
class TerminalAccess;

struct MachinesSection {
  std::string workspaceId;
  MachinesViewModel* model = nullptr;
  std::optional<Catalog> catalog;
  std::function<void(const MachineView&)> onConnect;
  std::function<void(const WorkstationApp&, const MachineView&)> onOpenApp;
  std::function<void()> onSetUpWorkspace;
  bool awaitingCard = false;
  std::optional<std::string> workspaceName;
  std::function<void()> onAddCard;
  std::string myDeviceId;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  AppTunnels* tunnels = nullptr;  // the cards' application strips; none without it
  // The attach sheet shows while this is set; the flow clears it when it closes.
  std::optional<platform::ui::Binding<bool>> attachingExternally;
  ApplicationsViewModel* applications = nullptr;
  std::function<bool(const std::string& sizeId)> isSizeAvailable;
  // This computer's SSH access, set up before a machine's application opens (the app's is
  // TerminalAccess::shared()), and the session's refresh token it hands to the tool.
  TerminalAccess* terminal = nullptr;
  std::function<platform::dispatch::Async<std::optional<std::string>>()> refreshToken;

  // The job figures a card gets: jobs of the machine not finished, and its longest-running running job.
  static std::int64_t unfinishedJobs(const std::vector<Job>& jobs, const std::string& machineId);
  static std::optional<Job> runningJob(const std::vector<Job>& jobs, const std::string& machineId);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
