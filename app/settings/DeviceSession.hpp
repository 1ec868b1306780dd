// One signed-in device of the account.
#pragma once

#include <optional>
#include <string>

#include "models/JsonCodec.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

// Decoded through the field table below, which gives every member but `lastSeen` a fallback for a
// missing key.
struct DeviceSession {
  std::string id;
  std::string label = "Unknown device";
  std::string platform;
  std::optional<std::string> lastSeen;
  bool current = false;

  static auto fields() {
    using D = DeviceSession;
    // The id's fallback is a function, not a value, so entries without an id do not share one.
    return std::tuple{
        json::defaultedBy<D, std::string>("id", &D::id, newRandomUUID),
        json::defaulted("label", &D::label, "Unknown device"), json::defaulted("platform", &D::platform, ""),
        json::optional("last_seen", &D::lastSeen), json::defaulted("current", &D::current, false)};
  }
};

}  // namespace quarro::app
