// One machine as the workspace-scoped operations return it, with its runtime and state.
#pragma once

#include <optional>
#include <string>

#include "models/Machine.hpp"
#include "models/MachineEnvState.hpp"
#include "models/Runtime.hpp"
#include "models/SSHAccess.hpp"

namespace quarro::app {

struct MachineView {
  Machine machine;
  std::optional<Runtime> runtime;
  std::optional<SSHAccess> ssh;
  std::optional<std::string> envState;
  std::optional<std::string> waitUntil;

  const std::string& id() const { return machine.id; }
  // Absent reads as the empty text; unknown text gives none.
  std::optional<MachineEnvState> envStateValue() const { return machineEnvState(envState.value_or("")); }

  static json::Decoded<MachineView> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
