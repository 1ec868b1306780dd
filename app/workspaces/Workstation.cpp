// Reading and writing of Workstation as JSON.
#include "workspaces/Workstation.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One table serves both directions, so a member added here is both read and written, and one left
// out is neither. Only id and status are required; every other key is optional.
auto workstationFields() {
  using json::optional;
  using json::required;
  using W = Workstation;
  // A tuple, since the entries differ in type with the members they point to. Each key has to
  // match the orchestrator's spelling, not the member's: size_id fills sizeId.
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
}  // namespace

// Uses the same table as toJson, so a key cannot be renamed for one direction alone.
json::Decoded<Workstation> Workstation::fromJson(const json::Json& j) {
  return json::decodeRecord<Workstation>(j, workstationFields());
}
json::Json Workstation::toJson() const {
  return json::encodeRecord(*this, workstationFields());
}

}  // namespace quarro::app
