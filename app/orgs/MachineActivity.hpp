// What the People page reads of the machines model: the machines of each workspace as last loaded. The
// machines subsystem's model provides it; tests pass a stand-in.
#pragma once

#include <string>
#include <vector>

#include "models/Machine.hpp"

namespace quarro::app {

class MachineActivity {
 public:
  virtual ~MachineActivity() = default;
  // Nothing for a workspace it does not know.
  virtual std::vector<Machine> machines(const std::string& workspaceId) const = 0;
};

}  // namespace quarro::app
