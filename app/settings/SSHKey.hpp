// One SSH public key registered on the account.
#pragma once

#include <optional>
#include <string>

#include "models/JsonValue.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

struct SSHKey {
  std::string id;
  std::string label;
  std::string fingerprint;
  std::string keyType;
  std::optional<std::string> createdAt;

  static json::Decoded<SSHKey> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
