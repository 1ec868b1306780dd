// How to reach a workspace or machine over SSH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct SSHAccess {
  std::string hostname;
  std::int64_t port = 0;
  std::string user;
  std::optional<std::string> hostKey;

  static json::Decoded<SSHAccess> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const SSHAccess&) const = default;
};

}  // namespace quarro::app
