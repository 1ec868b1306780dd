// How to reach a workspace or machine over SSH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct SSHAccess {
  std::string hostname;
  std::int64_t port = 0;
  std::string user;
  std::optional<std::string> hostKey;

  static auto fields() {
    using json::required;
    return std::tuple{required("hostname", &SSHAccess::hostname), required("port", &SSHAccess::port),
                      required("user", &SSHAccess::user), json::optional("host_key", &SSHAccess::hostKey)};
  }
  bool operator==(const SSHAccess&) const = default;
};

}  // namespace quarro::app
