// The FEC info word of a video datagram, split into its fields.
#pragma once

namespace quarro::client::video {

struct FecInfo {
  int dataShards = 0;     // bits 22-31
  int parityPercent = 0;  // bits 4-11
  int shardIndex = 0;     // bits 12-21
};

}  // namespace quarro::client::video
