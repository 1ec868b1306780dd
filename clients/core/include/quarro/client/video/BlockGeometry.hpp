// Data and parity shard counts of one FEC block, fixed by the first packet seen of it.
#pragma once

namespace quarro::client::video {

struct BlockGeometry {
  int dataShards = 0;
  int parityShards = 0;
  int parityPercent = 0;
};

}  // namespace quarro::client::video
