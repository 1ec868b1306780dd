// Where each setup step stands: install applications, save the workspace, start a machine from it.
#pragma once

#include <cstdint>

#include "apps/WorkspaceApplications.hpp"

namespace quarro::app {

struct AppsChecklist {
  enum class Phase { done, active, working, later };

  Phase install = Phase::active;
  Phase save = Phase::later;
  Phase attach = Phase::later;

  AppsChecklist() = default;
  // `currentVersion` 0 or less means nothing is saved yet.
  AppsChecklist(const WorkspaceApplications& apps, std::int64_t currentVersion);

  bool operator==(const AppsChecklist&) const = default;
};

}  // namespace quarro::app
