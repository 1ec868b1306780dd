// One SSH public key registered on the account.
#pragma once

#include <optional>
#include <string>

#include "models/JsonCodec.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

struct SSHKey {
  std::string id;
  std::string label;
  std::string fingerprint;
  std::string keyType;
  std::optional<std::string> createdAt;

  static auto fields() {
    using json::defaulted;
    return std::tuple{
        json::defaultedBy<SSHKey, std::string>("id", &SSHKey::id, newRandomUUID),
        defaulted("label", &SSHKey::label, ""), defaulted("fingerprint", &SSHKey::fingerprint, ""),
        defaulted("key_type", &SSHKey::keyType, ""), json::optional("created_at", &SSHKey::createdAt)};
  }
};

}  // namespace quarro::app
