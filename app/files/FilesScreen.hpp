// The Files page: where the current workspace's shared folder is, what is written in it and what that costs,
// and the one action its state allows (open the folder in the file manager, or resume the workspace).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

#include "design/StatBox.hpp"
#include "files/FilesCreditModel.hpp"
#include "models/ServiceRef.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

struct FilesScreen {
  std::shared_ptr<SignedInSession> auth;
  WorkstationsViewModel* model = nullptr;
  FilesCreditModel* machines = nullptr;
  std::optional<std::string> workspaceId;
  // Shows the domain's folder in the file manager (the files controller's reveal).
  std::function<platform::dispatch::Async<void>(std::string id)> reveal;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  // "Written", "Cost" and "Rate".
  static std::vector<StatColumn> storageColumns(std::optional<std::int64_t> sharedBytes,
                                                const std::optional<Catalog>& catalog);
  // The detail under "Your workspace is stopped".
  static std::string stoppedDetail(WorkspaceStopReason reason, bool hasCredit,
                                   const std::optional<WorkspaceOrgRef>& creditOrg);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
