// The machines of one workspace, with the running limit and the current environment version.
#pragma once

#include <cstdint>
#include <vector>

#include "machines/MachineView.hpp"

namespace quarro::app {

struct MachineList {
  std::vector<MachineView> machines;
  std::int64_t limit = 0;
  std::int64_t currentEnv = 0;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("machines", &MachineList::machines, std::vector<MachineView>{}),
                      defaulted("limit", &MachineList::limit, std::int64_t{0}),
                      defaulted("current_env", &MachineList::currentEnv, std::int64_t{0})};
  }
};

}  // namespace quarro::app
