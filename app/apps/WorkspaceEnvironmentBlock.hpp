// The environment area of a workspace's page: loads the environment model and the machine-size catalogue
// when it appears, shows a spinner, the empty text, the error with Retry, or the workspace's saved versions,
// and stops the model's polling when it goes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

#include "apps/AttachMachineSheets.hpp"
#include "apps/EnvironmentViewModel.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/SignedInSession.hpp"

namespace quarro::app {

struct WorkspaceEnvironmentBlock {
  std::shared_ptr<SignedInSession> auth;
  std::optional<std::string> workspaceId;
  EnvironmentViewModel* model = nullptr;
  platform::ui::Binding<bool> confirmingSave;
  AttachMachineSheets attachSheets;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
