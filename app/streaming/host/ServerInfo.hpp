// The facts of a streaming host from its "/serverinfo" reply. `pairStatus` 1 means the host knows this
// client; `filesPort` is the host's WebDAV port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "streaming/host/XMLNode.hpp"

namespace quarro::app {

struct HostDisplayMode {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t refreshRate = 0;
  bool operator==(const HostDisplayMode&) const = default;
};

struct ServerInfo {
  std::string hostname;
  std::string appVersion;
  std::optional<std::string> gfeVersion;
  std::int64_t pairStatus = 0;
  std::optional<std::int64_t> httpsPort;
  std::optional<std::int64_t> filesPort;
  std::optional<std::string> state;
  std::optional<std::int64_t> codecModeSupport;
  std::vector<HostDisplayMode> displayModes;

  // Nothing when the reply has no "hostname".
  static std::optional<ServerInfo> fromXML(const XMLNode& root);
  bool operator==(const ServerInfo&) const = default;
};

}  // namespace quarro::app
