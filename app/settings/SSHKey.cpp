// Reading and writing of SSHKey as JSON.
#include "settings/SSHKey.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
auto sSHKeyFields() {
  using json::defaulted;
  return std::tuple{
      json::defaultedBy<SSHKey, std::string>("id", &SSHKey::id, newRandomUUID),
      defaulted("label", &SSHKey::label, ""), defaulted("fingerprint", &SSHKey::fingerprint, ""),
      defaulted("key_type", &SSHKey::keyType, ""), json::optional("created_at", &SSHKey::createdAt)};
}
}  // namespace

json::Decoded<SSHKey> SSHKey::fromJson(const json::Json& j) {
  return json::decodeRecord<SSHKey>(j, sSHKeyFields());
}
json::Json SSHKey::toJson() const {
  return json::encodeRecord(*this, sSHKeyFields());
}

}  // namespace quarro::app
