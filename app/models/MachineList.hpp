// The machines of one workspace, with the running limit and the current environment version.
#pragma once

#include <cstdint>
#include <vector>

#include "models/MachineView.hpp"

namespace quarro::app {

struct MachineList {
  std::vector<MachineView> machines;
  std::int64_t limit = 0;
  std::int64_t currentEnv = 0;

  static json::Decoded<MachineList> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
