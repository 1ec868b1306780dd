// Reading and writing of SSHKey as JSON.
#include "settings/SSHKey.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// The same field table serves decoding and encoding, so a field added here is both read and
// written. A record without an id is given a new random one, while missing texts become empty.
auto sshKeyFields() {
  using json::defaulted;
  return std::tuple{
      json::defaultedBy<SSHKey, std::string>("id", &SSHKey::id, newRandomUuid),
      defaulted("label", &SSHKey::label, ""), defaulted("fingerprint", &SSHKey::fingerprint, ""),
      defaulted("key_type", &SSHKey::keyType, ""), json::optional("created_at", &SSHKey::createdAt)};
}
}  // namespace

json::Decoded<SSHKey> SSHKey::fromJson(const json::Json& j) {
  return json::decodeRecord<SSHKey>(j, sshKeyFields());
}
json::Json SSHKey::toJson() const {
  return json::encodeRecord(*this, sshKeyFields());
}

}  // namespace quarro::app
