// Who holds the stream session of a workspace or machine.
#pragma once

#include <optional>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct ActiveSession {
  std::string deviceId;
  std::optional<std::string> claimedAt;
  std::optional<std::string> heldBy;

  static auto fields() {
    return std::tuple{json::defaulted("device_id", &ActiveSession::deviceId, ""),
                      json::optional("claimed_at", &ActiveSession::claimedAt),
                      json::optional("held_by", &ActiveSession::heldBy)};
  }
  bool operator==(const ActiveSession&) const = default;
};

}  // namespace quarro::app
