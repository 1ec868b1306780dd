// The one-word verdict of a statistics snapshot.
#include "streaming/media/StreamStats.hpp"

namespace quarro::app {

std::string StreamStats::verdict(int targetFps) const {
  if (connectionStatus == 0) return "OKAY";
  if (connectionStatus == 1) return "POOR";
  if (targetFps >= 1 && incomingFps > 0) {
    const bool poor = incomingFps < 0.9 * targetFps || decodeFps < 0.9 * incomingFps;
    return poor ? "POOR" : "OKAY";
  }
  return "—";
}

}  // namespace quarro::app
