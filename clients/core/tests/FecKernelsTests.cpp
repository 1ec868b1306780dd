// GF(2^8) region kernels: every vector form this CPU runs agrees with the scalar tables for every
// coefficient, at lengths and offsets that exercise the vector tails.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../src/fec/GaloisField.hpp"
#include "../src/fec/GfKernels.hpp"

namespace quarro::client::fec {
namespace {

TEST(FecGaloisField, KnownProductsAndInverses) {
  // Shifting 0x80 left gives 0x100, and 0x100 ^ 0x11D = 0x1D.
  EXPECT_EQ(GaloisField::mul(2, 0x80), 0x1D);  // x * x^7 reduces by 0x11D
  EXPECT_EQ(GaloisField::mul(0, 0x53), 0);
  EXPECT_EQ(GaloisField::mul(1, 0x53), 0x53);
  // Starts at 1 because zero has no inverse. The counter is wider than a byte, since a byte would
  // wrap from 255 to 0 and never end the loop.
  for (unsigned a = 1; a < 256; ++a) {
    ASSERT_EQ(GaloisField::mul(static_cast<std::uint8_t>(a), GaloisField::inv(static_cast<std::uint8_t>(a))),
              1)
        << a;
  }
}

TEST(FecKernels, VectorFormsMatchScalar) {
  std::vector<KernelLevel> levels = {KernelLevel::Scalar};
  // A vector form is tried only where the CPU reports it, as running it elsewhere would stop the
  // test on an illegal instruction.
  if (__builtin_cpu_supports("ssse3")) levels.push_back(KernelLevel::Ssse3);
  if (__builtin_cpu_supports("avx2")) levels.push_back(KernelLevel::Avx2);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::vector<std::uint8_t> src(300), base(300);
  for (auto& b : src) b = static_cast<std::uint8_t>(rng());
  for (auto& b : base) b = static_cast<std::uint8_t>(rng());
  for (unsigned c = 0; c < 256; ++c) {
    const auto coef = static_cast<std::uint8_t>(c);
    // Offset 3 takes both pointers off any vector alignment. The furthest byte touched is 3 + 290
    // = 293 of 300, which leaves a margin behind the region.
    for (std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
      // The lengths sit around the 16 and 32 byte vector widths: 15 is all tail, 16 has none, and
      // 97 is three 32-byte blocks plus one byte.
      for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{33},
                            std::size_t{64}, std::size_t{97}, std::size_t{290}}) {
        // Both expectations start as copies of base and change only inside the region. Whole
        // buffers are compared later, so a kernel that writes before or past its region fails too.
        std::vector<std::uint8_t> expectAdd(base), expectMul(base);
        for (std::size_t i = 0; i < n; ++i) {
          // The first kernel adds the product to what is there, which in this field is XOR; the
          // second overwrites it.
          expectAdd[offset + i] ^= GaloisField::mul(coef, src[offset + i]);
          expectMul[offset + i] = GaloisField::mul(coef, src[offset + i]);
        }
        for (KernelLevel level : levels) {
          std::vector<std::uint8_t> add(base), mul(base);
          mulAddRegionAt(level, add.data() + offset, src.data() + offset, coef, n);
          mulRegionAt(level, mul.data() + offset, src.data() + offset, coef, n);
          ASSERT_EQ(add, expectAdd) << "level " << static_cast<int>(level) << " c " << c << " n " << n;
          ASSERT_EQ(mul, expectMul) << "level " << static_cast<int>(level) << " c " << c << " n " << n;
        }
      }
    }
  }
  // In place, as the decoder scales a single rebuilt shard.
  std::vector<std::uint8_t> inPlace(src);
  // Source and destination are the same buffer here, so a kernel must read each block before
  // writing it. src stays untouched for the comparison.
  mulRegion(inPlace.data(), inPlace.data(), 0x8E, inPlace.size());
  for (std::size_t i = 0; i < src.size(); ++i) ASSERT_EQ(inPlace[i], GaloisField::mul(0x8E, src[i]));
}

}  // namespace
}  // namespace quarro::client::fec
