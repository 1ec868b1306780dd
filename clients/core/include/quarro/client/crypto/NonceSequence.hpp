// Frame sequence numbers for one key and nonce lane that continue across sessions in this process,
// so a key reused by a reconnect never encrypts two messages under the same nonce.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::crypto {

class NonceSequence {
 public:
  // direction and stream are the two marks that end the nonce (e.g. 'C','R' for RTSP requests).
  NonceSequence(const Bytes& key, char direction, char stream);

  // The next unused sequence number of this lane, or nothing once all 2^32 have been used.
  std::optional<std::uint32_t> next();

 private:
  std::array<std::uint8_t, 32> lane_{};
};

}  // namespace quarro::client::crypto
