// The 8-byte header in front of every reassembled video frame.
#pragma once

#include <cstdint>

namespace quarro::client::video {

struct FrameHeader {
  std::uint8_t frameType = 0;
  std::uint16_t hostLatency = 0;    // tenths of a millisecond, 0 = not given
  std::uint32_t lastShardUsed = 0;  // used bytes of the last data shard's payload, 0 = not given
};

}  // namespace quarro::client::video
