// Reed-Solomon recovery and encoding of one video FEC block (Cauchy coding matrix, GF(2^8) 0x11D).
#pragma once

#include <cstddef>
#include <vector>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::video {

// Rebuilds the missing data shards in place; shards shorter than shardBytes are zero-filled first.
bool recoverBlock(int dataShards, int parityShards, std::size_t shardBytes, std::vector<Bytes>& shards,
                  const std::vector<bool>& present);
// Zero-fills every shard to shardBytes and computes the parity shards.
bool rsEncodeShards(int dataShards, int parityShards, std::size_t shardBytes, std::vector<Bytes>& shards);

}  // namespace quarro::client::video
