// Why a Reed-Solomon coder could not be created, configured or could not rebuild a block.
#pragma once

#include <string_view>

namespace quarro::client::fec {

enum class FecError {
  InvalidGeometry,     // data < 1, parity < 0, or more than 255 shards in all
  InvalidMatrix,       // a parity matrix of the wrong size
  ShardCountMismatch,  // the shard or presence list does not hold data + parity entries
  InvalidShard,        // a null shard buffer or a shard size of 0
  TooManyErasures,     // fewer shards present than data shards
  SingularMatrix,      // the present parity rows cannot solve for the lost data
};

std::string_view toString(FecError error);

}  // namespace quarro::client::fec
