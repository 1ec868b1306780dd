// Systematic Reed-Solomon erasure coder over GF(2^8) (polynomial 0x11D) for the stream's FEC blocks.
// Data shards travel unchanged; parity shard i is the sum over data shards j of C[i][j] * data j, with
// the Cauchy coefficients C[i][j] = 1 / (i XOR (parity + j)) unless a parity matrix is set explicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "quarro/client/fec/FecError.hpp"

namespace quarro::client::fec {

class GfDotProduct;

class ReedSolomon {
 public:
  static constexpr int kMaxShards = 255;

  ReedSolomon(ReedSolomon&&) noexcept;
  ReedSolomon& operator=(ReedSolomon&&) noexcept;
  ~ReedSolomon();

  static std::expected<ReedSolomon, FecError> create(int dataShards, int parityShards);

  int dataShards() const noexcept { return data_; }
  int parityShards() const noexcept { return parity_; }
  int totalShards() const noexcept { return data_ + parity_; }

  // Replaces the parity coefficients: parityShards rows of dataShards coefficients each, row by row.
  std::expected<void, FecError> setParityMatrix(std::span<const std::uint8_t> rowMajor);
  std::uint8_t coefficient(int parityRow, int dataColumn) const;

  // shards holds data then parity shards, each shardBytes long; the parity shards are overwritten.
  std::expected<void, FecError> encode(std::span<std::uint8_t* const> shards, std::size_t shardBytes) const;

  // Rebuilds, in place, every data shard whose present flag is false; present shards are only read and
  // missing parity shards are left as they are. Not thread-safe: the coder reuses its own workspace.
  std::expected<void, FecError> decode(std::span<std::uint8_t* const> shards, std::span<const bool> present,
                                       std::size_t shardBytes);

 private:
  ReedSolomon(int dataShards, int parityShards);
  bool selectRowsAndInvert(int lostCount, int candidateCount);

  int data_ = 0;
  int parity_ = 0;
  std::vector<std::uint8_t> matrix_;  // parity_ x data_

  // Decode workspace, sized once at creation.
  std::vector<int> lost_;
  std::vector<int> candidates_;
  std::vector<int> chosen_;
  std::vector<std::uint8_t> basis_;
  std::vector<std::uint8_t> square_;
  std::vector<std::uint8_t> inverse_;
  std::vector<std::uint8_t> combined_;  // lost x data: the inverse applied to the chosen parity rows
  std::vector<std::uint8_t> recovery_;  // per source, its weight in each lost shard
  std::vector<const std::uint8_t*> rowSources_;
  std::vector<std::uint8_t*> rowOutputs_;
  std::vector<const std::uint8_t*> sources_;
  std::vector<std::uint8_t*> outputs_;
  std::unique_ptr<GfDotProduct> combine_;
  std::unique_ptr<GfDotProduct> recover_;
};

}  // namespace quarro::client::fec
