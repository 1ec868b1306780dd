// Lookup tables of GF(2^8) over 0x11D, built at compile time.
#include "fec/GaloisField.hpp"

#include <array>
#include <cstddef>

namespace quarro::client::fec {
namespace {

// Holds the field's tables, which makeTables fills in order of dependence: powers and logarithms
// first, then inverses and products from those, then the nibble tables and bit matrices from the
// products. The accessors return entries of the one constant instance or pointers into it, so the
// pointers stay valid for the whole run and threads can share them.
struct Tables {
  std::array<std::uint8_t, 512> exp{};
  std::array<std::uint8_t, 256> log{};
  std::array<std::uint8_t, 256> inv{};
  std::array<std::array<std::uint8_t, 256>, 256> mul{};
  std::array<std::array<std::uint8_t, 32>, 256> nibbles{};
  std::array<std::uint64_t, 256> affine{};
};

constexpr Tables makeTables() {
  Tables t;
  unsigned x = 1;
  for (std::size_t i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<std::uint8_t>(x);
    t.log[x] = static_cast<std::uint8_t>(i);
    x <<= 1;
    // Folds the overflow bit back in: 0x80 doubles to 0x100, which becomes 0x1D, so exp[8] is
    // 0x1D.
    if (x & 0x100) x ^= 0x11D;
  }
  // Two logarithms add up to at most 508, so the repeated powers spare a reduction modulo 255.
  for (std::size_t i = 255; i < t.exp.size(); ++i) t.exp[i] = t.exp[i - 255];
  // Zero has no logarithm, so the loops start at 1 and leave its entries at 0. For a = 1 this
  // reads exp[255], which the extension above has just set to 1.
  for (std::size_t a = 1; a < 256; ++a) t.inv[a] = t.exp[255 - t.log[a]];
  for (std::size_t a = 1; a < 256; ++a) {
    for (std::size_t b = 1; b < 256; ++b) t.mul[a][b] = t.exp[t.log[a] + t.log[b]];
  }
  for (std::size_t c = 0; c < 256; ++c) {
    for (std::size_t n = 0; n < 16; ++n) {
      t.nibbles[c][n] = t.mul[c][n];
      t.nibbles[c][16 + n] = t.mul[c][n << 4];
    }
  }
  for (std::size_t c = 0; c < 256; ++c) {
    std::uint64_t matrix = 0;
    for (unsigned i = 0; i < 8; ++i) {
      std::uint64_t row = 0;
      // Bit j of row i tells whether c times 2^j has bit i set. For c = 1 the finished matrix is
      // the identity, 0x0102040810204080.
      for (unsigned j = 0; j < 8; ++j) row |= static_cast<std::uint64_t>((t.mul[c][1u << j] >> i) & 1u) << j;
      matrix |= row << (8 * (7 - i));
    }
    t.affine[c] = matrix;
  }
  return t;
}

constinit const Tables kTables = makeTables();

}  // namespace

std::uint8_t GaloisField::mul(std::uint8_t a, std::uint8_t b) {
  return kTables.mul[a][b];
}
std::uint8_t GaloisField::inv(std::uint8_t a) {
  return kTables.inv[a];
}
const std::uint8_t* GaloisField::mulRow(std::uint8_t c) {
  return kTables.mul[c].data();
}
const std::uint8_t* GaloisField::nibbleTables(std::uint8_t c) {
  return kTables.nibbles[c].data();
}

std::uint64_t GaloisField::affineMatrix(std::uint8_t c) {
  return kTables.affine[c];
}
const std::uint64_t* GaloisField::affineMatrices() {
  return kTables.affine.data();
}
const std::uint8_t* GaloisField::allNibbleTables() {
  return kTables.nibbles[0].data();
}

}  // namespace quarro::client::fec
