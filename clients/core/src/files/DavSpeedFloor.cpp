// Whole-window averages of a body's arrival rate.
#include "quarro/client/files/DavSpeedFloor.hpp"

#include <algorithm>

namespace quarro::client::files {

// Averages a running byte total over back-to-back windows: the first call only opens one, and a
// call that finds the window long enough judges it and opens the next.
DavSpeedFloor::DavSpeedFloor(std::uint32_t bytesPerSecond, int windowSeconds)
    : bytesPerSecond_(bytesPerSecond), windowMs_(std::int64_t{std::max(windowSeconds, 1)} * 1000) {}

bool DavSpeedFloor::fellShort(std::int64_t nowMs, std::uint64_t bytes) {
  if (!open_) {
    open_ = true;
    startMs_ = nowMs;
    startBytes_ = bytes;
    return false;
  }
  const std::int64_t span = nowMs - startMs_;
  if (span < windowMs_) return false;
  // At 1000 bytes a second over 10000 ms, 9999 bytes fall short and 10000 do not.
  const bool shortfall = (bytes - startBytes_) * 1000 < bytesPerSecond_ * static_cast<std::uint64_t>(span);
  startMs_ = nowMs;
  startBytes_ = bytes;
  return shortfall;
}

}  // namespace quarro::client::files
