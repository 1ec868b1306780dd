// One signed-in device of the account.
#pragma once

#include <optional>
#include <string>

#include "models/JsonValue.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

struct DeviceSession {
  // DevicesViewModel revokes a device and erases its row by this value.
  std::string id;
  std::string label = "Unknown device";
  std::string platform;
  // Kept as text; DeviceFormat parses it for display.
  std::optional<std::string> lastSeen;
  bool current = false;

  static json::Decoded<DeviceSession> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
