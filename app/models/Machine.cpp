// Reading and writing of Machine as JSON.
#include "models/Machine.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Only id is required. The defaulted keys turn a missing value into 0, false or empty text, while
// the optional ones keep it apart as empty, which suits times and names that may not apply. An
// entry's kind follows the member's type: an optional member needs optional, a plain one required
// or defaulted.
auto machineFields() {
  using json::defaulted;
  using json::optional;
  using M = Machine;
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
}  // namespace

// Fields are read in table order and the first failure ends the result, so one message names one
// key. A malformed active_session fails the whole machine, but a missing or null one just leaves
// it empty.
json::Decoded<Machine> Machine::fromJson(const json::Json& j) {
  return json::decodeRecord<Machine>(j, machineFields());
}
// Empty optionals leave their keys out instead of writing null; reading treats both the same, so a
// machine survives the round trip.
json::Json Machine::toJson() const {
  return json::encodeRecord(*this, machineFields());
}

}  // namespace quarro::app
