// One message of the workspace-list watch: every workspace the user can see and the account's spend cap.
#pragma once

#include <optional>
#include <vector>

#include "models/SpendCap.hpp"
#include "workspaces/Workstation.hpp"

namespace quarro::app {

struct WorkstationsSnapshot {
  std::vector<Workstation> workstations;
  std::optional<SpendCap> spendCap;

  static json::Decoded<WorkstationsSnapshot> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
