// A machine attached to a workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/ActiveSession.hpp"

namespace quarro::app {

struct Machine {
  std::string id;
  std::string workspaceId;
  std::string name;
  std::string sizeId;
  // Free text, not checked against a list, so an unfamiliar status still reads and code comparing
  // it must allow for that as well as for empty text.
  std::string status;
  std::int64_t storageGb = 0;
  std::int64_t pendingStorageGb = 0;
  std::optional<std::int64_t> envVersion;
  bool screenOn = false;
  // This and the other times stay as received text; nothing here parses them or checks their
  // order.
  std::optional<std::string> runningSince;
  std::optional<std::string> pausedSince;
  std::optional<std::string> noCapacitySince;
  std::optional<std::string> nextAttemptAt;
  std::int64_t homeUsedGb = 0;
  std::optional<std::string> noCapacityReason;
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
  std::optional<std::string> attachedBy;
  std::optional<std::string> attachedByName;
  // Empty when no session was given. One that is present may still have an empty deviceId, which
  // MachineHold::of counts as free.
  std::optional<ActiveSession> activeSession;

  static json::Decoded<Machine> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
