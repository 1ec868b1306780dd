// The fake host's own GF(2^8) parity encoder (polynomial 0x11D), written apart from the client's decoder so
// that a mistake made the same way on both sides cannot hide.
#pragma once

#include <cstdint>
#include <vector>

namespace quarro::testing::hostparity {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t mul(std::uint8_t a, std::uint8_t b);
std::uint8_t inv(std::uint8_t a);

// parity[i] = sum over j of coefficient(i, j) * data[j]; all data shards must have the same size.
std::vector<Bytes> encode(const std::vector<Bytes>& data, int parityCount,
                          std::uint8_t (*coefficient)(int row, int column, int parityCount, const void* ctx),
                          const void* ctx = nullptr);
// The video blocks' Cauchy matrix: 1 / (row XOR (parityCount + column)).
std::vector<Bytes> encodeCauchy(const std::vector<Bytes>& data, int parityCount);
// The audio blocks' fixed 2 x 4 matrix.
std::vector<Bytes> encodeAudio(const std::vector<Bytes>& data);

}  // namespace quarro::testing::hostparity
