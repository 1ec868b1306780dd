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
  std::optional<std::string> sizeId;
  std::string status;
  std::optional<std::int64_t> storageGb;
  std::optional<std::int64_t> pendingStorageGb;
  std::optional<std::string> streamQuality;
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::optional<std::string> runningSince;
  std::optional<std::string> updatedAt;
  std::optional<std::string> nextAttemptAt;
  std::optional<std::string> stopReason;
  std::optional<std::int64_t> homeUsedGb;
  std::optional<std::string> region;
  std::optional<WorkspaceOrgRef> org;
  std::optional<std::map<std::string, ActiveSession>> machineSessions;

  static auto fields() {
    using json::optional;
    using json::required;
    using W = Workstation;
    return std::tuple{required("id", &W::id),
                      optional("size_id", &W::sizeId),
                      required("status", &W::status),
                      optional("storage_gb", &W::storageGb),
                      optional("pending_storage_gb", &W::pendingStorageGb),
                      optional("stream_quality", &W::streamQuality),
                      optional("name", &W::name),
                      optional("slug", &W::slug),
                      optional("running_since", &W::runningSince),
                      optional("updated_at", &W::updatedAt),
                      optional("next_attempt_at", &W::nextAttemptAt),
                      optional("stop_reason", &W::stopReason),
                      optional("home_used_gb", &W::homeUsedGb),
                      optional("region", &W::region),
                      optional("org", &W::org),
                      optional("machine_sessions", &W::machineSessions)};
  }
};

}  // namespace quarro::app
