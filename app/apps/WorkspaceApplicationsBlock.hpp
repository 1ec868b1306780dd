// The applications section of one workspace's page: a failed save, the setup checklist, and once the
// catalogue is read the apps header, the notice about applications not in the current version, a failed
// action, and the catalogue. It loads the workspace's applications and saved versions when it appears,
// re-reads them when the workspace starts or stops, its current version changes or its queue empties, and
// presents the save, attach and log sheets. All work goes through the two models.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

#include "apps/ApplicationsViewModel.hpp"
#include "apps/AttachMachineSheets.hpp"
#include "apps/EnvironmentViewModel.hpp"
#include "models/Catalog.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

struct WorkspaceApplicationsBlock {
  std::shared_ptr<SignedInSession> auth;
  WorkstationCardData workspace;
  ApplicationsViewModel* applications = nullptr;
  EnvironmentViewModel* environment = nullptr;
  // The current version the machines model knows of a workspace; it wins when newer. None reads 0.
  std::function<std::int64_t(const std::string& workspace)> currentEnv;
  std::optional<Catalog> catalog;
  std::function<bool(const std::string& sizeId)> isSizeAvailable;
  platform::ui::Binding<bool> confirmingSave;
  std::function<void()> onQueueEmptied;
  AttachMachineSheets attachSheets;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  // The workspace's own environment entry; never another workspace's.
  static std::optional<EnvironmentViewModel::Entry> entryOf(const EnvironmentViewModel& model,
                                                            const std::string& workspaceId);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
