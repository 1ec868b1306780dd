// A workspace as the orchestrator lists it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "models/ActiveSession.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"

namespace quarro::app {

struct Workstation {
  std::string id;
  // When this is absent or empty, the card takes the catalog's base size.
  std::optional<std::string> sizeId;
  // Kept as the received text; WorkstationCardData::statusFrom maps it, and an unknown word
  // becomes provisioning there.
  std::string status;
  std::optional<std::int64_t> storageGb;
  std::optional<std::int64_t> pendingStorageGb;
  std::optional<std::string> streamQuality;
  std::optional<std::string> name;
  std::optional<std::string> slug;
  // The dates stay text here and are parsed for the card, so decoding this record does not depend
  // on their format.
  std::optional<std::string> runningSince;
  std::optional<std::string> updatedAt;
  std::optional<std::string> nextAttemptAt;
  std::optional<std::string> stopReason;
  std::optional<std::int64_t> homeUsedGb;
  std::optional<std::string> region;
  std::optional<WorkspaceOrgRef> org;
  std::optional<std::map<std::string, ActiveSession>> machineSessions;

  static json::Decoded<Workstation> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
