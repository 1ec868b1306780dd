// Reading and writing of EnvVersion as JSON.
#include "models/EnvVersion.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// No key is required, so an empty object is accepted and reads as version 0, not completed. Only
// created_at can tell a missing value from a default one.
auto envVersionFields() {
  using json::defaulted;
  using E = EnvVersion;
  const std::int64_t zero = 0;
  return std::tuple{
      defaulted("version", &E::version, zero),      defaulted("snapshot_id", &E::snapshotId, ""),
      defaulted("size_gb", &E::sizeGb, zero),       json::optional("created_at", &E::createdAt),
      defaulted("completed", &E::completed, false), defaulted("description", &E::description, ""),
      defaulted("used_gb", &E::usedGb, zero)};
}
}  // namespace

// The value must be a JSON object; anything else, null included, fails before a field is looked
// at.
json::Decoded<EnvVersion> EnvVersion::fromJson(const json::Json& j) {
  return json::decodeRecord<EnvVersion>(j, envVersionFields());
}
json::Json EnvVersion::toJson() const {
  return json::encodeRecord(*this, envVersionFields());
}

}  // namespace quarro::app
