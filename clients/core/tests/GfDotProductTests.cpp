// GF(2^8) matrix products: every vector form this CPU runs writes exactly what the scalar form writes,
// for random matrices of one to many outputs (more than one register group), region lengths with every
// kind of tail, and unaligned regions; and a Reed-Solomon coder rebuilds random loss patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../src/fec/GaloisField.hpp"
#include "../src/fec/GfDotProduct.hpp"
#include "quarro/client/fec/ReedSolomon.hpp"

namespace quarro::client::fec {
namespace {

using Region = std::vector<std::uint8_t>;

// Checks the matrix product over GF(2^8) at three depths. The scalar form is compared with sums
// built from single multiplications, then each supported level is compared with the scalar output,
// guard bytes included. A separate test checks the bit matrices for every pair of bytes, and the
// last one runs a whole Reed-Solomon coder through erasures. The generators have fixed seeds, so a
// failing case comes back on the next run.
struct Product {
  std::vector<Region> outputs;
};

Product run(KernelLevel level, const std::vector<std::uint8_t>& matrix, std::size_t rows,
            const std::vector<Region>& sources, std::size_t offset, std::size_t n) {
  GfDotProduct product(level);
  product.setMatrix(matrix.data(), rows, sources.size());
  std::vector<const std::uint8_t*> in;
  for (const auto& s : sources) in.push_back(s.data() + offset);
  // Guard bytes around each output catch a write past the region.
  Product result{std::vector<Region>(rows, Region(offset + n + 80, 0xA5))};
  std::vector<std::uint8_t*> out;
  // Output starts at the same offset as the input. With offset 3 and n 255 the buffer has 338
  // bytes, of which 3 to 257 are written, and the 3 before and 80 after must still hold 0xA5.
  for (auto& o : result.outputs) out.push_back(o.data() + offset);
  product.apply(in.data(), out.data(), n);
  return result;
}

TEST(GfDotProduct, EveryLevelWritesWhatTheScalarFormWrites) {
  std::mt19937 rng(7);
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  struct Shape {
    std::size_t rows, cols, n, offset;
  };
  // The table includes a product without columns and one of length zero, which have to agree
  // between levels as well.
  const Shape shapes[] = {
      {1, 1, 1, 0},    {1, 100, 1024, 0},  {4, 100, 1024, 0}, {3, 17, 1000, 5}, {8, 9, 129, 1},
      {9, 30, 255, 3}, {10, 100, 1024, 0}, {17, 5, 64, 0},    {2, 3, 15, 7},    {5, 0, 40, 0},
      {6, 12, 31, 2},  {7, 40, 191, 0},    {4, 4, 0, 0},      {12, 50, 333, 9}, {1, 254, 96, 0},
  };
  for (const Shape& shape : shapes) {
    std::vector<std::uint8_t> matrix(shape.rows * shape.cols);
    std::ranges::generate(matrix, byte);
    // Zero and one coefficients take no shortcut that changes the result.
    if (matrix.size() > 2) {
      matrix[0] = 0;
      matrix[1] = 1;
    }
    // Sources end exactly at offset plus n, with no spare bytes behind them for a wide read to
    // use.
    std::vector<Region> sources(shape.cols, Region(shape.offset + shape.n));
    for (auto& s : sources) std::ranges::generate(s, byte);
    const Product expected = run(KernelLevel::Scalar, matrix, shape.rows, sources, shape.offset, shape.n);
    for (std::size_t r = 0; r < shape.rows && shape.cols > 0; ++r) {
      // Every 97th byte is enough here, since the full regions are compared between levels further
      // down. Without columns this check is skipped.
      for (std::size_t i = 0; i < shape.n; i += 97) {
        std::uint8_t sum = 0;
        for (std::size_t c = 0; c < shape.cols; ++c) {
          // Addition in this field is XOR, so a sum cannot overflow its byte.
          sum ^= GaloisField::mul(matrix[r * shape.cols + c], sources[c][shape.offset + i]);
        }
        ASSERT_EQ(expected.outputs[r][shape.offset + i], sum);
      }
    }
    for (KernelLevel level : supportedKernelLevels()) {
      const Product got = run(level, matrix, shape.rows, sources, shape.offset, shape.n);
      EXPECT_EQ(got.outputs, expected.outputs)
          << toString(level) << " rows " << shape.rows << " cols " << shape.cols << " n " << shape.n;
    }
  }
}

TEST(GfDotProduct, AffineMatricesMultiplyLikeTheTables) {
  // Bit i of c * x is the parity of row byte 7 - i masked by x.
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint64_t m = GaloisField::affineMatrix(static_cast<std::uint8_t>(c));
    for (unsigned x = 0; x < 256; ++x) {
      unsigned product = 0;
      for (unsigned i = 0; i < 8; ++i) {
        // The row for bit 0 is in the top byte and the row for bit 7 in the lowest. Multiplying by
        // 1 must pick bit i of x for bit i, which makes m 0x0102040810204080.
        const unsigned row = static_cast<unsigned>(m >> (8 * (7 - i))) & 0xFF;
        product |= static_cast<unsigned>(__builtin_parity(row & x)) << i;
      }
      ASSERT_EQ(product, GaloisField::mul(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(x)))
          << c << " * " << x;
    }
  }
}

TEST(GfDotProduct, CoderRebuildsRandomPatternsOfVideoBlocks) {
  constexpr int kData = 100;
  constexpr int kParity = 10;
  constexpr std::size_t kBytes = 1024;
  auto rs = ReedSolomon::create(kData, kParity);
  ASSERT_TRUE(rs.has_value());
  std::mt19937 rng(11);
  std::vector<Region> shards(kData + kParity, Region(kBytes));
  for (int j = 0; j < kData; ++j)
    std::ranges::generate(shards[j], [&] { return static_cast<std::uint8_t>(rng()); });
  std::vector<std::uint8_t*> pointers;
  // Shards 0 to 99 are data and 100 to 109 parity. Encoding fills the parity through these
  // pointers, so the reference copy is taken only afterwards.
  for (auto& s : shards) pointers.push_back(s.data());
  ASSERT_TRUE(rs->encode(pointers, kBytes).has_value());
  const std::vector<Region> original = shards;

  std::vector<int> order(kData + kParity);
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < kData + kParity; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // Runs from 1 to 10 and starts over: round 9 loses 10 shards, round 10 loses 1. Ten is the
    // number of parity shards, the most such a code can restore.
    const int lost = 1 + round % kParity;
    bool present[kData + kParity];
    std::fill(std::begin(present), std::end(present), true);
    for (int l = 0; l < lost; ++l) {
      present[order[l]] = false;
      // Lost shards are overwritten, so a decode that did nothing could not pass on the old bytes.
      std::ranges::fill(shards[order[l]], 0xEE);
    }
    ASSERT_TRUE(rs->decode(pointers, present, kBytes).has_value()) << "round " << round;
    // Only data shards are compared; a parity shard may be among the lost, but its content is not
    // checked.
    for (int j = 0; j < kData; ++j) ASSERT_EQ(shards[j], original[j]) << "round " << round << " shard " << j;
    // Puts back lost parity too. The sizes are equal, so the bytes are copied into the existing
    // buffers and the pointers taken before the loop stay valid.
    shards = original;
  }
}

}  // namespace
}  // namespace quarro::client::fec
