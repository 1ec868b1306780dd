// The datagrams of one video frame for the benchmarks: `dataShards` shards of `payload` bytes with `percent`
// parity, a P frame whose last shard is fully used. The frame index (offset 20) is left for the caller to
// set; the parity does not cover it, so a frame can be renumbered without re-encoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/video/VideoFec.hpp"
#include "quarro/client/video/VideoPacket.hpp"

namespace quarro::client::bench {

inline void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// `pattern` varies the bytes; the shard `lost` (when in range) is left out.
inline std::vector<Bytes> videoFrameDatagrams(int dataShards, int percent, std::size_t payload, int pattern,
                                              int lost = -1) {
  const int parity = video::parityCountFor(dataShards, percent, 2);
  std::vector<Bytes> shards(static_cast<std::size_t>(dataShards + parity));
  for (int j = 0; j < dataShards; ++j) {
    Bytes s(16 + payload);
    for (std::size_t k = 16; k < s.size(); ++k)
      s[k] = static_cast<std::uint8_t>(static_cast<std::size_t>(j) * 131 + k * 7 +
                                       static_cast<std::size_t>(pattern));
    shards[static_cast<std::size_t>(j)] = std::move(s);
  }
  shards[0][16] = 1;                                                    // frame type P
  putLe32(shards[0].data() + 20, static_cast<std::uint32_t>(payload));  // last shard fully used
  video::rsEncodeShards(dataShards, parity, 16 + payload, shards);
  std::vector<Bytes> out;
  for (int i = 0; i < dataShards + parity; ++i) {
    if (i == lost) continue;
    Bytes dg(32, 0);
    dg[0] = 0x90;
    dg[7] = 1;
    putLe32(dg.data() + 28, static_cast<std::uint32_t>(dataShards) << 22 |
                                static_cast<std::uint32_t>(i) << 12 |
                                static_cast<std::uint32_t>(percent) << 4);
    dg.insert(dg.end(), shards[static_cast<std::size_t>(i)].begin() + 16,
              shards[static_cast<std::size_t>(i)].end());
    out.push_back(std::move(dg));
  }
  return out;
}

}  // namespace quarro::client::bench
