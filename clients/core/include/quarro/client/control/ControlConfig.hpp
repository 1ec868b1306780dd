// Where and how the control stream connects: host, control port, connect data and the session key.
#pragma once

#include <cstdint>
#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::control {

struct ControlConfig {
  std::string host;
  std::uint16_t port = 0;
  std::uint32_t connectData = 0;
  Bytes rikey;  // must be 16 bytes
};

}  // namespace quarro::client::control
