// The "Last active" line under a signed-in device.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quarro::app {

struct DeviceFormat {
  using Date = std::chrono::system_clock::time_point;

  // "Last active just now", "... 5 minutes ago", up to days, then "Last active Mar 5" in this computer's
  // time zone; "Last active recently" when the time is absent or unreadable.
  static std::string lastActive(const std::optional<std::string>& lastSeen);
  static std::string lastActive(const std::optional<std::string>& lastSeen, Date now);
};

}  // namespace quarro::app
