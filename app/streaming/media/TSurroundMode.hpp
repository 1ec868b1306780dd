// The audio layout the user asks the host for, with the texts it is stored under.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarro::app {

enum class TSurroundMode { stereo, surround51, surround71 };

inline constexpr std::array<TSurroundMode, 3> allSurroundModes = {
    TSurroundMode::stereo, TSurroundMode::surround51, TSurroundMode::surround71};

// "stereo", "surround51", "surround71".
std::string_view storedText(TSurroundMode mode) noexcept;
// The mode stored under that text; none for any other text.
std::optional<TSurroundMode> surroundModeFromStoredText(std::string_view text) noexcept;

}  // namespace quarro::app
