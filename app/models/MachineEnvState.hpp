// How a machine's environment stands to its workspace's current version.
#pragma once

#include <optional>
#include <string_view>

namespace quarro::app {

enum class MachineEnvState { current, stale, diverged };  // "", "stale", "diverged"

// Exact comparison; any other text gives none.
std::optional<MachineEnvState> machineEnvState(std::string_view text) noexcept;
std::string_view rawValue(MachineEnvState state) noexcept;

}  // namespace quarro::app
