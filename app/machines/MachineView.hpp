// One machine as the workspace-scoped operations return it, with its runtime and state.
#pragma once

#include <optional>
#include <string>

#include "machines/Machine.hpp"
#include "machines/MachineEnvState.hpp"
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

  static auto fields() {
    using json::optional;
    using V = MachineView;
    return std::tuple{json::required("machine", &V::machine), optional("runtime", &V::runtime),
                      optional("ssh", &V::ssh), optional("env_state", &V::envState),
                      optional("wait_until", &V::waitUntil)};
  }
};

}  // namespace quarro::app
