// The owner of the attach dialog wherever the workspace's applications are at hand: it feeds the dialog from
// the machines and applications models and carries out its two roads, attaching at once or saving the
// workspace as a new version first. It decides when the dialog closes and which failure it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machines/AttachMachineView.hpp"
#include "models/Catalog.hpp"
#include "models/EnvVersion.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

class ApplicationsViewModel;
class MachinesViewModel;

struct AttachMachineFlow {
  std::string workspaceId;
  std::optional<Catalog> catalog;
  std::int64_t currentEnv = 0;
  std::vector<EnvVersion> versions;  // the applications model's when empty
  std::function<bool(const std::string& sizeId)> isSizeAvailable;
  MachinesViewModel* machines = nullptr;
  ApplicationsViewModel* applications = nullptr;
  std::function<void()> onClose;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  // The warning for a version that lacks installed applications; none when nothing is missing or the
  // workspace's applications are not loaded.
  static std::optional<AttachUnsavedWarning> warning(const ApplicationsViewModel& applications,
                                                     const std::string& workspaceId, std::int64_t version);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
