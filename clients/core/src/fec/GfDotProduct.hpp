// A matrix of GF(2^8) coefficients applied to a set of source regions: output r is the sum over the
// sources c of m[r][c] * source c. A pass keeps a group of outputs in vector registers while every
// source streams by once, so a block reads each source once per group and writes each output once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fec/GfKernels.hpp"

namespace quarro::client::fec {

class GfDotProduct {
 public:
  explicit GfDotProduct(KernelLevel level = detectedKernelLevel());

  KernelLevel level() const noexcept { return level_; }
  std::size_t rows() const noexcept { return rows_; }
  std::size_t columns() const noexcept { return cols_; }

  // rows x cols coefficients, row by row. The buffers keep their capacity between matrices.
  void setMatrix(const std::uint8_t* matrix, std::size_t rows, std::size_t cols);
  // The same matrix given column by column: for each source, its weight in every output.
  void setColumns(const std::uint8_t* columns, std::size_t rows, std::size_t cols);

  // outputs[r][i] = sum over c of m[r][c] * sources[c][i] for i < n. No output may overlap a source.
  void apply(const std::uint8_t* const* sources, std::uint8_t* const* outputs, std::size_t n) const;

 private:
  KernelLevel level_;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<std::uint8_t> coefficients_;  // column by column: cols x rows
  std::vector<std::uint8_t> tables_;        // the level's table of each coefficient, in the same order
  std::vector<std::uint8_t> transposed_;
};

}  // namespace quarro::client::fec
