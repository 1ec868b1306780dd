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

  static auto fields() {
    using json::optional;
    return std::tuple{json::required("phase", &Runtime::phase), optional("stage", &Runtime::stage),
                      optional("node_ip", &Runtime::nodeIp), optional("ports", &Runtime::ports),
                      optional("ssh", &Runtime::ssh)};
  }
  bool operator==(const Runtime&) const = default;
};

}  // namespace quarro::app
