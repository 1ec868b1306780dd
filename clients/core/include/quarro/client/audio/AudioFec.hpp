// Reed-Solomon recovery and encoding of a 4 + 2 audio block with the fixed parity matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::audio {

inline constexpr std::uint8_t kAudioParityMatrix[8] = {0x77, 0x40, 0x38, 0x0E, 0xC7, 0xA7, 0x0D, 0x6C};

bool recoverAudioBlock(std::uint64_t shardSize, std::vector<Bytes>& shards, const std::vector<bool>& present);
bool audioRsEncode(std::uint64_t shardSize, std::vector<Bytes>& shards);

}  // namespace quarro::client::audio
