// Reed-Solomon encoding and erasure decoding. Decoding solves only for the e lost data shards: the
// e x e submatrix of e present parity rows at the lost columns is inverted, and each lost shard is then
// written as one combination of the present data shards and those parity shards, so the whole block is
// rebuilt in a single pass over its sources with no large matrix inversion.
#include "quarro/client/fec/ReedSolomon.hpp"

#include <algorithm>
#include <cstring>

#include "fec/GaloisField.hpp"
#include "fec/GfDotProduct.hpp"
#include "fec/GfKernels.hpp"

namespace quarro::client::fec {
namespace {

using GF = GaloisField;

bool validShards(std::span<std::uint8_t* const> shards, std::size_t shardBytes) {
  return shardBytes > 0 && std::ranges::none_of(shards, [](const std::uint8_t* s) { return s == nullptr; });
}

}  // namespace

ReedSolomon::ReedSolomon(int dataShards, int parityShards)
    : data_(dataShards),
      parity_(parityShards),
      matrix_(static_cast<std::size_t>(parityShards) * static_cast<std::size_t>(dataShards)) {
  for (int i = 0; i < parity_; ++i) {
    for (int j = 0; j < data_; ++j) {
      matrix_[static_cast<std::size_t>(i * data_ + j)] =
          GF::inv(static_cast<std::uint8_t>(i ^ (parity_ + j)));
    }
  }
  const auto maxLost = static_cast<std::size_t>(std::min(data_, parity_));
  lost_.reserve(static_cast<std::size_t>(data_));
  candidates_.reserve(static_cast<std::size_t>(parity_));
  chosen_.reserve(maxLost);
  basis_.resize(maxLost * maxLost);
  square_.resize(maxLost * maxLost);
  inverse_.resize(maxLost * maxLost);
  combined_.resize(maxLost * static_cast<std::size_t>(data_));
  recovery_.reserve(maxLost * static_cast<std::size_t>(data_));
  rowSources_.reserve(maxLost);
  rowOutputs_.reserve(maxLost);
  sources_.reserve(static_cast<std::size_t>(data_));
  outputs_.reserve(maxLost);
  combine_ = std::make_unique<GfDotProduct>();
  recover_ = std::make_unique<GfDotProduct>();
}

ReedSolomon::ReedSolomon(ReedSolomon&&) noexcept = default;
ReedSolomon& ReedSolomon::operator=(ReedSolomon&&) noexcept = default;
ReedSolomon::~ReedSolomon() = default;

std::expected<ReedSolomon, FecError> ReedSolomon::create(int dataShards, int parityShards) {
  if (dataShards < 1 || parityShards < 0 || dataShards + parityShards > kMaxShards) {
    return std::unexpected(FecError::InvalidGeometry);
  }
  return ReedSolomon(dataShards, parityShards);
}

std::expected<void, FecError> ReedSolomon::setParityMatrix(std::span<const std::uint8_t> rowMajor) {
  if (rowMajor.size() != matrix_.size()) return std::unexpected(FecError::InvalidMatrix);
  std::ranges::copy(rowMajor, matrix_.begin());
  return {};
}

std::uint8_t ReedSolomon::coefficient(int parityRow, int dataColumn) const {
  if (parityRow < 0 || parityRow >= parity_ || dataColumn < 0 || dataColumn >= data_) return 0;
  return matrix_[static_cast<std::size_t>(parityRow * data_ + dataColumn)];
}

std::expected<void, FecError> ReedSolomon::encode(std::span<std::uint8_t* const> shards,
                                                  std::size_t shardBytes) const {
  if (shards.size() != static_cast<std::size_t>(totalShards())) {
    return std::unexpected(FecError::ShardCountMismatch);
  }
  if (!validShards(shards, shardBytes)) return std::unexpected(FecError::InvalidShard);
  if (parity_ == 0) return {};
  GfDotProduct product;
  product.setMatrix(matrix_.data(), static_cast<std::size_t>(parity_), static_cast<std::size_t>(data_));
  product.apply(shards.data(), shards.data() + data_, shardBytes);
  return {};
}

// Picks lostCount parity rows among the candidates whose submatrix at the lost columns is invertible
// (greedy on rank, so a non-Cauchy matrix with a singular first choice still finds another set), and
// leaves that submatrix's inverse in inverse_ and the rows in chosen_.
bool ReedSolomon::selectRowsAndInvert(int lostCount, int candidateCount) {
  const auto e = static_cast<std::size_t>(lostCount);
  chosen_.clear();
  std::uint8_t row[kMaxShards];
  for (int c = 0; c < candidateCount && chosen_.size() < e; ++c) {
    const int p = candidates_[static_cast<std::size_t>(c)];
    for (std::size_t b = 0; b < e; ++b) row[b] = coefficient(p, lost_[b]);
    // Reduce against the echelon basis kept in basis_: rank k rows, row k has its pivot at column pivot[k].
    for (std::size_t k = 0; k < chosen_.size(); ++k) {
      const std::uint8_t* brow = &basis_[k * e];
      std::size_t pivot = 0;
      while (brow[pivot] == 0) ++pivot;
      const std::uint8_t f = row[pivot];
      if (f == 0) continue;
      const std::uint8_t scale = GF::mul(f, GF::inv(brow[pivot]));
      for (std::size_t b = 0; b < e; ++b) row[b] ^= GF::mul(scale, brow[b]);
    }
    if (std::all_of(row, row + e, [](std::uint8_t v) { return v == 0; })) continue;
    std::memcpy(&basis_[chosen_.size() * e], row, e);
    chosen_.push_back(p);
  }
  if (chosen_.size() < e) return false;

  // Gauss-Jordan on the chosen square submatrix.
  for (std::size_t r = 0; r < e; ++r) {
    for (std::size_t b = 0; b < e; ++b) {
      square_[r * e + b] = coefficient(chosen_[r], lost_[b]);
      inverse_[r * e + b] = r == b ? 1 : 0;
    }
  }
  for (std::size_t col = 0; col < e; ++col) {
    std::size_t pivot = col;
    while (pivot < e && square_[pivot * e + col] == 0) ++pivot;
    if (pivot == e) return false;
    if (pivot != col) {
      std::swap_ranges(&square_[pivot * e], &square_[pivot * e] + e, &square_[col * e]);
      std::swap_ranges(&inverse_[pivot * e], &inverse_[pivot * e] + e, &inverse_[col * e]);
    }
    const std::uint8_t scale = GF::inv(square_[col * e + col]);
    for (std::size_t b = 0; b < e; ++b) {
      square_[col * e + b] = GF::mul(scale, square_[col * e + b]);
      inverse_[col * e + b] = GF::mul(scale, inverse_[col * e + b]);
    }
    for (std::size_t r = 0; r < e; ++r) {
      const std::uint8_t f = square_[r * e + col];
      if (r == col || f == 0) continue;
      for (std::size_t b = 0; b < e; ++b) {
        square_[r * e + b] ^= GF::mul(f, square_[col * e + b]);
        inverse_[r * e + b] ^= GF::mul(f, inverse_[col * e + b]);
      }
    }
  }
  return true;
}

std::expected<void, FecError> ReedSolomon::decode(std::span<std::uint8_t* const> shards,
                                                  std::span<const bool> present, std::size_t shardBytes) {
  const auto total = static_cast<std::size_t>(totalShards());
  if (shards.size() != total || present.size() != total) {
    return std::unexpected(FecError::ShardCountMismatch);
  }
  if (!validShards(shards, shardBytes)) return std::unexpected(FecError::InvalidShard);

  lost_.clear();
  for (int j = 0; j < data_; ++j) {
    if (!present[static_cast<std::size_t>(j)]) lost_.push_back(j);
  }
  if (lost_.empty()) return {};
  candidates_.clear();
  for (int i = 0; i < parity_; ++i) {
    if (present[static_cast<std::size_t>(data_ + i)]) candidates_.push_back(i);
  }
  const auto e = lost_.size();
  if (candidates_.size() < e) return std::unexpected(FecError::TooManyErasures);
  if (!selectRowsAndInvert(static_cast<int>(e), static_cast<int>(candidates_.size()))) {
    return std::unexpected(FecError::SingularMatrix);
  }

  // With s_b the chosen parity shard b and C its row, s_b = sum over data j of C[b][j] * data_j, so
  // lost shard a = sum over b of inverse[a][b] * (s_b + sum over present j of C[b][j] * data_j):
  // present data column j weighs sum over b of inverse[a][b] * C[b][j], parity b weighs inverse[a][b].
  const auto k = static_cast<std::size_t>(data_);
  sources_.clear();
  outputs_.clear();
  std::size_t nextLost = 0;
  for (int j = 0; j < data_; ++j) {
    if (nextLost < e && lost_[nextLost] == j) {
      outputs_.push_back(shards[static_cast<std::size_t>(j)]);
      ++nextLost;
    } else {
      sources_.push_back(shards[static_cast<std::size_t>(j)]);
    }
  }
  for (std::size_t b = 0; b < e; ++b)
    sources_.push_back(shards[static_cast<std::size_t>(data_ + chosen_[b])]);

  // The combined rows, all lost shards at once: combined[a] = sum over b of inverse[a][b] * C[b].
  rowSources_.clear();
  rowOutputs_.clear();
  for (std::size_t a = 0; a < e; ++a) {
    rowSources_.push_back(&matrix_[static_cast<std::size_t>(chosen_[a]) * k]);
    rowOutputs_.push_back(&combined_[a * k]);
  }
  combine_->setMatrix(inverse_.data(), e, e);
  combine_->apply(rowSources_.data(), rowOutputs_.data(), k);

  recovery_.resize(e * k);
  std::uint8_t* weight = recovery_.data();
  nextLost = 0;
  for (std::size_t j = 0; j < k; ++j) {
    if (nextLost < e && static_cast<std::size_t>(lost_[nextLost]) == j) {
      ++nextLost;
      continue;
    }
    for (std::size_t a = 0; a < e; ++a) *weight++ = combined_[a * k + j];
  }
  for (std::size_t b = 0; b < e; ++b) {
    for (std::size_t a = 0; a < e; ++a) *weight++ = inverse_[a * e + b];
  }
  recover_->setColumns(recovery_.data(), e, k);
  recover_->apply(sources_.data(), outputs_.data(), shardBytes);
  return {};
}

}  // namespace quarro::client::fec
