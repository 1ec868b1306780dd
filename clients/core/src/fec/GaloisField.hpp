// Arithmetic in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D), by lookup tables.
#pragma once

#include <cstdint>

namespace quarro::client::fec {

struct GaloisField {
  static std::uint8_t mul(std::uint8_t a, std::uint8_t b);
  // Multiplicative inverse; inv(0) is 0 (callers never ask for it).
  static std::uint8_t inv(std::uint8_t a);
  // The 256 products c * x, indexed by x.
  static const std::uint8_t* mulRow(std::uint8_t c);
  // c * x for the low nibble x (first 16 bytes) and for x << 4 (next 16 bytes): the shuffle tables.
  static const std::uint8_t* nibbleTables(std::uint8_t c);
  // Multiplication by c as the 8x8 bit matrix of the GFNI affine instruction: byte 7 - i holds the
  // bits of x that sum to bit i of c * x.
  static std::uint64_t affineMatrix(std::uint8_t c);
  // All 256 of each, indexed by c, for loops that build many tables at once.
  static const std::uint64_t* affineMatrices();
  static const std::uint8_t* allNibbleTables();
};

}  // namespace quarro::client::fec
