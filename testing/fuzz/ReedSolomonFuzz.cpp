// Reed-Solomon recovery. From the input: the geometry, the shard size, whether a parity matrix of the
// input's own replaces the default one, the data, and which shards are lost. The coder must rebuild the
// data exactly whenever as many shards as data shards are left (always with the default matrix, which is
// a Cauchy matrix), report a failure instead of garbage otherwise, and every kernel level this CPU runs
// must compute the same products.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "FuzzInput.hpp"
#include "FuzzTarget.hpp"
#include "fec/GfDotProduct.hpp"
#include "quarro/client/fec/ReedSolomon.hpp"

using namespace quarro::client;
using quarro::client::fec::FecError;

namespace {

using Shards = std::vector<std::vector<std::uint8_t>>;

std::vector<std::uint8_t*> pointersOf(Shards& shards) {
  std::vector<std::uint8_t*> p;
  for (auto& s : shards) p.push_back(s.data());
  return p;
}

// The data shards as a matrix product at every level against the scalar one.
void compareLevels(const std::vector<std::uint8_t>& matrix, std::size_t rows, const Shards& sources,
                   std::size_t bytes) {
  std::vector<const std::uint8_t*> in;
  for (const auto& s : sources) in.push_back(s.data());
  Shards expected(rows, std::vector<std::uint8_t>(bytes));
  auto expectedOut = pointersOf(expected);
  fec::GfDotProduct scalar(fec::KernelLevel::Scalar);
  scalar.setMatrix(matrix.data(), rows, sources.size());
  scalar.apply(in.data(), expectedOut.data(), bytes);
  for (fec::KernelLevel level : fec::supportedKernelLevels()) {
    Shards got(rows, std::vector<std::uint8_t>(bytes, 0xCD));
    auto out = pointersOf(got);
    fec::GfDotProduct product(level);
    product.setMatrix(matrix.data(), rows, sources.size());
    product.apply(in.data(), out.data(), bytes);
    if (got != expected) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quarro::testing::FuzzInput in(data, size);
  const int dataShards = 1 + in.byte() % 128;
  const int parityShards = in.byte() % 32;
  const std::size_t shardBytes = 1 + in.u16() % 1100;
  const bool ownMatrix = in.byte() & 1;
  auto coder = fec::ReedSolomon::create(dataShards, parityShards);
  if (!coder) std::abort();
  if (ownMatrix) {
    const auto matrix = in.bytes(static_cast<std::size_t>(dataShards * parityShards));
    std::vector<std::uint8_t> full(static_cast<std::size_t>(dataShards * parityShards), 1);
    std::copy(matrix.begin(), matrix.end(), full.begin());
    if (!coder->setParityMatrix(full)) std::abort();
  }
  const int total = dataShards + parityShards;
  std::vector<bool> lost(static_cast<std::size_t>(total));
  for (int i = 0; i < total; i += 8) {
    const std::uint8_t bits = in.byte();
    for (int b = 0; b < 8 && i + b < total; ++b) lost[static_cast<std::size_t>(i + b)] = (bits >> b) & 1;
  }
  Shards shards(static_cast<std::size_t>(total), std::vector<std::uint8_t>(shardBytes));
  for (int j = 0; j < dataShards; ++j) {
    const auto bytes = in.bytes(shardBytes);
    std::copy(bytes.begin(), bytes.end(), shards[static_cast<std::size_t>(j)].begin());
  }
  auto pointers = pointersOf(shards);
  if (!coder->encode(pointers, shardBytes)) std::abort();

  std::vector<std::uint8_t> matrix;
  for (int i = 0; i < parityShards; ++i) {
    for (int j = 0; j < dataShards; ++j) matrix.push_back(coder->coefficient(i, j));
  }
  compareLevels(matrix, static_cast<std::size_t>(parityShards),
                Shards(shards.begin(), shards.begin() + dataShards), shardBytes);

  const Shards original = shards;
  auto present = std::make_unique<bool[]>(static_cast<std::size_t>(total));
  int left = 0;
  for (int i = 0; i < total; ++i) {
    present[static_cast<std::size_t>(i)] = !lost[static_cast<std::size_t>(i)];
    if (lost[static_cast<std::size_t>(i)])
      std::fill(shards[static_cast<std::size_t>(i)].begin(), shards[static_cast<std::size_t>(i)].end(), 0xEE);
    left += present[static_cast<std::size_t>(i)] ? 1 : 0;
  }
  const Shards received = shards;
  const auto result = coder->decode(
      pointers, std::span<const bool>(present.get(), static_cast<std::size_t>(total)), shardBytes);
  if (result) {
    for (int j = 0; j < dataShards; ++j) {
      if (shards[static_cast<std::size_t>(j)] != original[static_cast<std::size_t>(j)]) std::abort();
    }
  } else {
    if (shards != received) std::abort();  // a failure leaves every shard as it was
    if (result.error() == FecError::TooManyErasures && left >= dataShards) std::abort();
    if (result.error() == FecError::SingularMatrix && !ownMatrix) std::abort();
    if (result.error() != FecError::TooManyErasures && result.error() != FecError::SingularMatrix)
      std::abort();
  }
  return 0;
}
