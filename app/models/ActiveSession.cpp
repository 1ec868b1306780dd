// Reading and writing of ActiveSession as JSON.
#include "models/ActiveSession.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One field list serves both reading and writing, so the two cannot drift apart. Without a
// device_id the id falls back to an empty string; the other two may be absent.
auto activeSessionFields() {
  return std::tuple{json::defaulted("device_id", &ActiveSession::deviceId, ""),
                    json::optional("claimed_at", &ActiveSession::claimedAt),
                    json::optional("held_by", &ActiveSession::heldBy)};
}
}  // namespace

json::Decoded<ActiveSession> ActiveSession::fromJson(const json::Json& j) {
  return json::decodeRecord<ActiveSession>(j, activeSessionFields());
}
json::Json ActiveSession::toJson() const {
  return json::encodeRecord(*this, activeSessionFields());
}

}  // namespace quarro::app
