// The streaming host's seven ports.
#pragma once

#include <cstdint>

#include "models/JsonValue.hpp"

namespace quarro::app {

// The ports are signed 64-bit numbers that start at 0. Equality covers every member, so a change
// of one port also makes two Runtime values differ.
struct RuntimePorts {
  std::int64_t https = 0;
  std::int64_t http = 0;
  std::int64_t rtsp = 0;
  std::int64_t videoUdp = 0;
  std::int64_t controlUdp = 0;
  std::int64_t audioUdp = 0;
  std::int64_t micUdp = 0;

  static json::Decoded<RuntimePorts> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const RuntimePorts&) const = default;
};

}  // namespace quarro::app
