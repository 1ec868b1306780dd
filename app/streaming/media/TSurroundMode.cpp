// Stored texts of the surround modes.
#include "streaming/media/TSurroundMode.hpp"

namespace quarro::app {

// Maps each surround mode to its stored text through one switch; the reverse lookup tries every
// listed mode against that switch, so both directions share the same texts.
std::string_view storedText(TSurroundMode mode) noexcept {
  switch (mode) {
    case TSurroundMode::surround51:
      return "surround51";
    case TSurroundMode::surround71:
      return "surround71";
    case TSurroundMode::stereo:
      break;
  }
  return "stereo";
}

std::optional<TSurroundMode> surroundModeFromStoredText(std::string_view text) noexcept {
  for (TSurroundMode mode : allSurroundModes)
    if (storedText(mode) == text) return mode;
  return std::nullopt;
}

}  // namespace quarro::app
