// The nonce layouts of the stream's encrypted wire formats.
#pragma once

#include <cstdint>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::crypto {

// 12 bytes: seq little-endian, six zeros, then the two marks (direction, stream).
Bytes buildGcmIv(std::uint32_t seq, char first, char second);

// 16 bytes: (keyId + seq) wrapping, big-endian, then twelve zeros.
Bytes buildCbcAudioIv(std::uint32_t keyId, std::uint16_t seq);

}  // namespace quarro::client::crypto
