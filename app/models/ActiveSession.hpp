// Who holds the stream session of a workspace or machine.
#pragma once

#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct ActiveSession {
  std::string deviceId;
  std::optional<std::string> claimedAt;
  std::optional<std::string> heldBy;

  static json::Decoded<ActiveSession> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const ActiveSession&) const = default;
};

}  // namespace quarro::app
