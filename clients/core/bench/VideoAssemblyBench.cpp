// Datagrams per second through the video receiver's assembly: frames of 100 data shards of 1024 bytes with
// 10 % parity, one data shard lost per frame (a different one each frame), rebuilt by FEC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "VideoFrameDatagrams.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

namespace {

using quarro::client::Bytes;
namespace video = quarro::client::video;

constexpr int kData = 100;
constexpr int kPercent = 10;
constexpr int kPayload = 1024;
constexpr int kPatterns = 64;

// One frame's datagrams, one data shard (a different one for each pattern) left out.
std::vector<Bytes> frameDatagrams(int pattern) {
  return quarro::client::bench::videoFrameDatagrams(kData, kPercent, kPayload, pattern,
                                                    (pattern * 37) % kData);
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
      quarro::client::bench::putLe32(dg.data() + 20, frameIndex);
      receiver.onDatagram(dg.data(), dg.size());
    }
    datagrams += static_cast<std::int64_t>(frame.size());
    ++frameIndex;
  }
  if (receiver.droppedFrames() != 0 || receiver.framesAssembled() != frameIndex - 1) {
    state.SkipWithError("frames were not all assembled");
  }
  state.SetItemsProcessed(datagrams);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frameIndex - 1), benchmark::Counter::kIsRate);
}
BENCHMARK(videoAssembly)->Unit(benchmark::kMicrosecond);

}  // namespace
