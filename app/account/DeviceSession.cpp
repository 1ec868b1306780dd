// Reading and writing of DeviceSession as JSON.
#include "account/DeviceSession.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Decoding and encoding share this one table, so a key changed here changes in both directions.
auto deviceSessionFields() {
  using D = DeviceSession;
  // The id's default comes from a function, not a constant: DevicesViewModel finds and erases rows
  // by id, which one shared default would confuse.
  return std::tuple{json::defaultedBy<D, std::string>("id", &D::id, newRandomUuid),
                    json::defaulted("label", &D::label, "Unknown device"),
                    json::defaulted("platform", &D::platform, ""), json::optional("last_seen", &D::lastSeen),
                    json::defaulted("current", &D::current, false)};
}
}  // namespace

json::Decoded<DeviceSession> DeviceSession::fromJson(const json::Json& j) {
  return json::decodeRecord<DeviceSession>(j, deviceSessionFields());
}
json::Json DeviceSession::toJson() const {
  return json::encodeRecord(*this, deviceSessionFields());
}

}  // namespace quarro::app
