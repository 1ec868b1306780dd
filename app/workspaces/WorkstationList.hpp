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

  static auto fields() {
    using json::defaulted;
    using L = WorkstationList;
    return std::tuple{defaulted("workstations", &L::workstations, std::vector<Workstation>{}),
                      defaulted("can_provision", &L::canProvision, true),
                      defaulted("size_availability", &L::sizeAvailability, std::map<std::string, bool>{}),
                      json::optional("spend_cap", &L::spendCap)};
  }
};

}  // namespace quarro::app
