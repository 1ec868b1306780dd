// A machine attached to a workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/ActiveSession.hpp"

namespace quarro::app {

// Times stay as the strings received and are parsed where they are used, so an unreadable one
// costs the card a line of text and not the whole record.
struct Machine {
  std::string id;
  std::string workspaceId;
  std::string name;
  std::string sizeId;
  // Free text, read through MachineCardLine::status; the empty default therefore counts as
  // provisioning.
  std::string status;
  std::int64_t storageGb = 0;
  std::int64_t pendingStorageGb = 0;
  // Absent is kept apart from version 0: the card prints a dash for it.
  std::optional<std::int64_t> envVersion;
  bool screenOn = false;
  std::optional<std::string> runningSince;
  std::optional<std::string> pausedSince;
  std::optional<std::string> noCapacitySince;
  std::optional<std::string> nextAttemptAt;
  // The figure the card shows as Disk and bases a paused machine's storage price on, rather than
  // storageGb.
  std::int64_t homeUsedGb = 0;
  std::optional<std::string> noCapacityReason;
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
  std::optional<std::string> attachedBy;
  std::optional<std::string> attachedByName;
  std::optional<ActiveSession> activeSession;

  // Ties each JSON key to its member. Only `id` is required; the others fall back to a default or
  // stay empty, and a new member needs an entry here to be filled.
  static auto fields() {
    using json::defaulted;
    using json::optional;
    using M = Machine;
    // Typed to match the 64-bit members, where a bare 0 would be an int.
    const std::int64_t zero = 0;
    return std::tuple{json::required("id", &M::id),
                      defaulted("workspace_id", &M::workspaceId, ""),
                      defaulted("name", &M::name, ""),
                      defaulted("size_id", &M::sizeId, ""),
                      defaulted("status", &M::status, ""),
                      defaulted("storage_gb", &M::storageGb, zero),
                      defaulted("pending_storage_gb", &M::pendingStorageGb, zero),
                      optional("env_version", &M::envVersion),
                      defaulted("screen_on", &M::screenOn, false),
                      optional("running_since", &M::runningSince),
                      optional("paused_since", &M::pausedSince),
                      optional("no_capacity_since", &M::noCapacitySince),
                      optional("next_attempt_at", &M::nextAttemptAt),
                      defaulted("home_used_gb", &M::homeUsedGb, zero),
                      optional("no_capacity_reason", &M::noCapacityReason),
                      optional("created_at", &M::createdAt),
                      optional("updated_at", &M::updatedAt),
                      optional("attached_by", &M::attachedBy),
                      optional("attached_by_name", &M::attachedByName),
                      optional("active_session", &M::activeSession)};
  }
};

}  // namespace quarro::app
