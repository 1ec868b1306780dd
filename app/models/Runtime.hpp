// The running state of a workspace or machine: phase, streaming host and SSH endpoint.
#pragma once

#include <optional>
#include <string>

#include "models/RuntimePorts.hpp"
#include "models/SSHAccess.hpp"

namespace quarro::app {

struct Runtime {
  std::string phase;
  std::optional<std::string> stage;
  std::optional<std::string> nodeIp;
  std::optional<RuntimePorts> ports;
  std::optional<SSHAccess> ssh;

  static json::Decoded<Runtime> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const Runtime&) const = default;
};

}  // namespace quarro::app
