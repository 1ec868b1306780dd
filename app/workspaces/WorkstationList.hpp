// The workspace list with the orchestrator's provisioning flag, availability by size and spend cap.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/SpendCap.hpp"
#include "workspaces/Workstation.hpp"

namespace quarro::app {

struct WorkstationList {
  std::vector<Workstation> workstations;
  bool canProvision = true;
  std::map<std::string, bool> sizeAvailability;
  std::optional<SpendCap> spendCap;

  static json::Decoded<WorkstationList> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
