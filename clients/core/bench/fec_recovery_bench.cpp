// Reed-Solomon recovery speed for video-sized blocks: 100 data shards of 1024 bytes with 10 parity,
// losing one or four data shards per block, with a different loss pattern each block as on a real link.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "quarro/client/fec/ReedSolomon.hpp"

namespace {

using quarro::client::fec::ReedSolomon;

constexpr int kData = 100;
constexpr int kParity = 10;
constexpr std::size_t kShardBytes = 1024;
constexpr int kPatterns = 256;

void recovery(benchmark::State& state) {
  const auto lostPerBlock = static_cast<int>(state.range(0));
  auto rs = ReedSolomon::create(kData, kParity);
  if (!rs) {
    state.SkipWithError("coder not created");
    return;
  }
  std::mt19937 rng(9);
  std::vector<std::vector<std::uint8_t>> shards(kData + kParity, std::vector<std::uint8_t>(kShardBytes));
  for (int j = 0; j < kData; ++j)
    std::ranges::generate(shards[j], [&] { return static_cast<std::uint8_t>(rng()); });
  std::vector<std::uint8_t*> pointers;
  for (auto& s : shards) pointers.push_back(s.data());
  if (!rs->encode(pointers, kShardBytes)) {
    state.SkipWithError("encode failed");
    return;
  }

  // Precomputed loss patterns so the loop measures only the decode.
  std::vector<std::vector<int>> patterns(kPatterns);
  std::vector<int> order(kData);
  for (auto& pattern : patterns) {
    for (int j = 0; j < kData; ++j) order[j] = j;
    std::shuffle(order.begin(), order.end(), rng);
    pattern.assign(order.begin(), order.begin() + lostPerBlock);
  }
  bool present[kData + kParity];
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& pattern = patterns[next++ % patterns.size()];
    std::fill(std::begin(present), std::end(present), true);
    for (int l : pattern) present[l] = false;
    auto result = rs->decode(pointers, present, kShardBytes);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(recovery)->Name("ReedSolomon/recover_100x1024_parity10/lost")->Arg(1)->Arg(4);

BENCHMARK_MAIN();
