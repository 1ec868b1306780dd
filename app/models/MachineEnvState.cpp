// How a machine's environment stands to its workspace's current version.
#include "models/MachineEnvState.hpp"

namespace quarro::app {

// Empty text is a real value here, meaning current, and not a sign of failure; only unknown text
// gives none.
std::optional<MachineEnvState> machineEnvState(std::string_view text) noexcept {
  if (text.empty()) return MachineEnvState::current;
  if (text == "stale") return MachineEnvState::stale;
  if (text == "diverged") return MachineEnvState::diverged;
  return std::nullopt;
}

std::string_view rawValue(MachineEnvState state) noexcept {
  switch (state) {
    case MachineEnvState::current:
      return "";
    case MachineEnvState::stale:
      return "stale";
    case MachineEnvState::diverged:
      return "diverged";
  }
  // Reached only if the enum holds a value outside its three names; the result then reads back as
  // current.
  return "";
}

}  // namespace quarro::app
