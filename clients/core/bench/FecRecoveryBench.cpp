// Reed-Solomon recovery speed for video-sized blocks: 100 data shards of 1024 bytes with 10 parity,
// losing one or four data shards per block, with a different loss pattern each block as on a real link.
// With ISA-L installed the same recoveries run through its ec_encode_data, and the ratio is printed with
// the kernels each side ran: a ratio between different instruction sets (GFNI against shuffles) says so.
// ISA-L gets its decode tables built ahead for every pattern, so only its kernel is timed, while the
// coder pays for everything per block: choosing rows, inverting, building its tables, the pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fec/GfKernels.hpp"
#include "quarro/client/fec/ReedSolomon.hpp"

#if QUARRO_BENCH_ISAL
#include <dlfcn.h>
#include <isa-l/erasure_code.h>

#include <filesystem>
#endif

namespace {

using quarro::client::fec::ReedSolomon;

constexpr int kData = 100;
constexpr int kParity = 10;
constexpr std::size_t kShardBytes = 1024;
constexpr int kPatterns = 256;
const char* const kCoderName = "ReedSolomon/recover_100x1024_parity10/lost";
const char* const kIsalName = "IsaL/ec_encode_data_100x1024_parity10/lost";

struct Block {
  std::vector<std::vector<std::uint8_t>> shards;
  std::vector<std::uint8_t*> pointers;
};

Block encodedBlock(const ReedSolomon& rs) {
  Block block;
  std::mt19937 rng(9);
  block.shards.assign(kData + kParity, std::vector<std::uint8_t>(kShardBytes));
  for (int j = 0; j < kData; ++j)
    std::ranges::generate(block.shards[j], [&] { return static_cast<std::uint8_t>(rng()); });
  for (auto& s : block.shards) block.pointers.push_back(s.data());
  (void)rs.encode(block.pointers, kShardBytes);
  return block;
}

// Lost data shards of each block, sorted.
std::vector<std::vector<int>> lossPatterns(int lostPerBlock, int count) {
  std::mt19937 rng(5);
  std::vector<std::vector<int>> patterns(static_cast<std::size_t>(count));
  std::vector<int> order(kData);
  for (auto& pattern : patterns) {
    for (int j = 0; j < kData; ++j) order[j] = j;
    std::shuffle(order.begin(), order.end(), rng);
    pattern.assign(order.begin(), order.begin() + lostPerBlock);
    std::ranges::sort(pattern);
  }
  return patterns;
}

void recovery(benchmark::State& state) {
  const auto lostPerBlock = static_cast<int>(state.range(0));
  auto rs = ReedSolomon::create(kData, kParity);
  if (!rs) {
    state.SkipWithError("coder not created");
    return;
  }
  Block block = encodedBlock(*rs);
  const auto patterns = lossPatterns(lostPerBlock, kPatterns);
  bool present[kData + kParity];
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& pattern = patterns[next++ % patterns.size()];
    std::fill(std::begin(present), std::end(present), true);
    for (int l : pattern) present[l] = false;
    auto result = rs->decode(block.pointers, present, kShardBytes);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(recovery)->Name(kCoderName)->Arg(1)->Arg(4);

#if QUARRO_BENCH_ISAL
// The same recovery with ISA-L: sources are the present data shards then the first parity shards, the
// decode rows come from inverting the survivors' generator rows, built ahead for each pattern. Fewer
// patterns than the coder's run keep all of ISA-L's tables in the cache.
void isalRecovery(benchmark::State& state) {
  const auto lostPerBlock = static_cast<int>(state.range(0));
  auto rs = ReedSolomon::create(kData, kParity);
  if (!rs) {
    state.SkipWithError("coder not created");
    return;
  }
  Block block = encodedBlock(*rs);
  const auto original = block.shards;
  const auto patterns = lossPatterns(lostPerBlock, 16);

  struct Prepared {
    std::vector<std::uint8_t> tables;
    std::vector<std::uint8_t*> sources;
    std::vector<std::uint8_t*> outputs;
  };
  std::vector<Prepared> prepared;
  for (const auto& pattern : patterns) {
    std::vector<std::uint8_t> survivors(kData * kData, 0);
    Prepared p;
    int row = 0;
    for (int j = 0; j < kData; ++j) {
      if (std::ranges::find(pattern, j) != pattern.end()) continue;
      survivors[static_cast<std::size_t>(row * kData + j)] = 1;
      p.sources.push_back(block.pointers[static_cast<std::size_t>(j)]);
      ++row;
    }
    for (int b = 0; row < kData; ++b, ++row) {
      for (int j = 0; j < kData; ++j)
        survivors[static_cast<std::size_t>(row * kData + j)] = rs->coefficient(b, j);
      p.sources.push_back(block.pointers[static_cast<std::size_t>(kData + b)]);
    }
    std::vector<std::uint8_t> inverse(kData * kData);
    if (gf_invert_matrix(survivors.data(), inverse.data(), kData) != 0) {
      state.SkipWithError("survivor matrix not invertible");
      return;
    }
    std::vector<std::uint8_t> decodeRows;
    for (int l : pattern) {
      decodeRows.insert(decodeRows.end(), inverse.begin() + l * kData, inverse.begin() + (l + 1) * kData);
      p.outputs.push_back(block.pointers[static_cast<std::size_t>(l)]);
    }
    p.tables.resize(static_cast<std::size_t>(32 * kData * lostPerBlock));
    ec_init_tables(kData, lostPerBlock, decodeRows.data(), p.tables.data());
    prepared.push_back(std::move(p));
  }

  // Check once that ISA-L rebuilds the same bytes.
  for (auto& p : prepared) {
    for (auto* out : p.outputs) std::fill_n(out, kShardBytes, 0xEE);
    ec_encode_data(static_cast<int>(kShardBytes), kData, lostPerBlock, p.tables.data(), p.sources.data(),
                   p.outputs.data());
    if (block.shards != original) {
      state.SkipWithError("ISA-L rebuilt different bytes");
      return;
    }
  }

  std::size_t next = 0;
  for (auto _ : state) {
    auto& p = prepared[next++ % prepared.size()];
    ec_encode_data(static_cast<int>(kShardBytes), kData, lostPerBlock, p.tables.data(), p.sources.data(),
                   p.outputs.data());
    benchmark::ClobberMemory();
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(isalRecovery)->Name(kIsalName)->Arg(1)->Arg(4);
#endif

#if QUARRO_BENCH_ISAL
// The library file ISA-L was loaded from (its name carries the version).
std::string isalLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ec_encode_data), &info) == 0 || info.dli_fname == nullptr)
    return "ISA-L";
  std::error_code error;
  const auto path = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : path.filename().string();
}

// The kernel ec_encode_data runs on this CPU, by the rule of ISA-L's dispatcher: AVX-512 (F, BW, VL, DQ,
// CD), then AVX2, AVX, SSE4.1, the base C loop. Releases built with GFNI kernels export them and take them
// first on a CPU with GFNI; the GFNI flag is only reported when the library has them.
std::string isalKernel(bool& hasGfni) {
  hasGfni = dlsym(RTLD_DEFAULT, "ec_encode_data_avx512_gfni") != nullptr ||
            dlsym(RTLD_DEFAULT, "ec_encode_data_avx2_gfni") != nullptr;
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512cd");
  const bool gfni = __builtin_cpu_supports("gfni");
  if (hasGfni && gfni && avx512 && dlsym(RTLD_DEFAULT, "ec_encode_data_avx512_gfni") != nullptr)
    return "ec_encode_data_avx512_gfni";
  if (avx512) return "ec_encode_data_avx512";
  if (hasGfni && gfni && __builtin_cpu_supports("avx2") && dlsym(RTLD_DEFAULT, "ec_encode_data_avx2_gfni"))
    return "ec_encode_data_avx2_gfni";
  if (__builtin_cpu_supports("avx2")) return "ec_encode_data_avx2";
  if (__builtin_cpu_supports("avx")) return "ec_encode_data_avx";
  if (__builtin_cpu_supports("sse4.1")) return "ec_encode_data_sse";
  return "ec_encode_data_base";
}
#endif

// Which kernels each side ran, so that a ratio is read against the instruction sets behind it.
void printKernels() {
  using namespace quarro::client::fec;
  const KernelLevel ours = detectedKernelLevel();
  std::string levels;
  for (KernelLevel level : supportedKernelLevels())
    levels += std::string(levels.empty() ? "" : ", ") + toString(level);
  std::printf("Kernels: our coder ran %s (this CPU runs %s)\n", toString(ours), levels.c_str());
#if QUARRO_BENCH_ISAL
  bool isalHasGfni = false;
  const std::string kernel = isalKernel(isalHasGfni);
  std::printf("Kernels: %s ran %s; this ISA-L build has %sGFNI kernels\n", isalLibrary().c_str(),
              kernel.c_str(), isalHasGfni ? "" : "no ");
  const bool oursGfni = ours == KernelLevel::Avx512Gfni;
  if (oursGfni != (kernel.find("gfni") != std::string::npos))
    std::printf("Kernels: the ratios below compare %s against %s, not the same instruction set\n",
                oursGfni ? "GFNI" : "byte shuffles", oursGfni ? "byte shuffles" : "GFNI");
#endif
}

// Keeps each run's time per block so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    for (int lost : {1, 4}) {
      const auto coder = times_.find(std::string(kCoderName) + "/" + std::to_string(lost));
      const auto isal = times_.find(std::string(kIsalName) + "/" + std::to_string(lost));
      if (coder == times_.end() || isal == times_.end()) continue;
      std::printf("Reed-Solomon recovery, %d lost of 100 + 10: %.2fx the speed of ISA-L ec_encode_data\n",
                  lost, isal->second / coder->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printKernels();
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
