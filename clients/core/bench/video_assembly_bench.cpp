// Datagrams per second through the video receiver's assembly: frames of 100 data shards of 1024 bytes with
// 10 % parity, one data shard lost per frame (a different one each frame), rebuilt by FEC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "quarro/client/video/VideoFec.hpp"
#include "quarro/client/video/VideoPacket.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

namespace {

using quarro::client::Bytes;
namespace video = quarro::client::video;

// Prepares the datagrams of 64 frames before timing starts, then cycles them through one
// VideoReceiver in the timed loop. Shards are parity-encoded first and then wrapped in 32-byte
// datagram headers, with one data shard skipped. The loop rewrites just the frame index of each
// datagram, and the receiver's own counts are checked afterwards.
constexpr int kData = 100;
constexpr int kPercent = 10;
constexpr int kPayload = 1024;
constexpr int kPatterns = 64;

void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One frame's datagrams, the lost data shard left out.
std::vector<Bytes> frameDatagrams(int pattern) {
  const int parity = video::parityCountFor(kData, kPercent, 2);
  std::vector<Bytes> shards(static_cast<std::size_t>(kData + parity));
  for (int j = 0; j < kData; ++j) {
    Bytes s(16 + kPayload);
    for (int k = 16; k < 16 + kPayload; ++k)
      s[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(j * 131 + k * 7 + pattern);
    shards[static_cast<std::size_t>(j)] = std::move(s);
  }
  Bytes& first = shards[0];
  // Both fields must be written before the parity is computed: pattern 0 loses shard 0, so the
  // receiver gets them back only through recovery.
  first[16] = 1;                         // frame type P
  putLe32(first.data() + 20, kPayload);  // last shard fully used
  video::rsEncodeShards(kData, parity, 16 + kPayload, shards);
  // 37 shares no factor with 100, so the 64 patterns lose 64 different shards: 0, 37, 74, 11 and
  // so on.
  const int lost = (pattern * 37) % kData;
  std::vector<Bytes> out;
  for (int i = 0; i < kData + parity; ++i) {
    if (i == lost) continue;
    Bytes dg(32, 0);
    dg[0] = 0x90;
    dg[7] = 1;
    // Shard count from bit 22, shard index from bit 12, percentage from bit 4: shard 3 gives
    // 0x190030A0.
    putLe32(dg.data() + 28, static_cast<std::uint32_t>(kData) << 22 | static_cast<std::uint32_t>(i) << 12 |
                                static_cast<std::uint32_t>(kPercent) << 4);
    dg.insert(dg.end(), shards[static_cast<std::size_t>(i)].begin() + 16,
              shards[static_cast<std::size_t>(i)].end());
    out.push_back(std::move(dg));
  }
  return out;
}

void videoAssembly(benchmark::State& state) {
  std::vector<std::vector<Bytes>> frames;
  for (int p = 0; p < kPatterns; ++p) frames.push_back(frameDatagrams(p));
  video::VideoReceiverConfig config;
  config.codec = quarro::client::VideoCodec::hevc;
  video::VideoReceiver receiver(std::move(config), nullptr, [] {});
  std::uint32_t frameIndex = 1;
  std::int64_t datagrams = 0;
  for (auto _ : state) {
    auto& frame = frames[frameIndex % kPatterns];
    for (auto& dg : frame) {
      // Offset 20 lies in the datagram header, added after encoding, so renumbering leaves the
      // parity valid.
      putLe32(dg.data() + 20, frameIndex);
      receiver.onDatagram(dg.data(), dg.size());
    }
    datagrams += static_cast<std::int64_t>(frame.size());
    ++frameIndex;
  }
  // Numbering starts at 1 and the index is raised after each frame, so frameIndex - 1 frames were
  // sent.
  if (receiver.droppedFrames() != 0 || receiver.framesAssembled() != frameIndex - 1) {
    state.SkipWithError("frames were not all assembled");
  }
  state.SetItemsProcessed(datagrams);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frameIndex - 1), benchmark::Counter::kIsRate);
}
BENCHMARK(videoAssembly)->Unit(benchmark::kMicrosecond);

}  // namespace
