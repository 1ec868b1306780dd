// One control frame after decryption: its type, sequence number and payload.
#pragma once

#include <cstdint>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::control {

struct TParsedFrame {
  std::uint16_t type = 0;
  std::uint32_t seq = 0;
  Bytes payload;
};

}  // namespace quarro::client::control
