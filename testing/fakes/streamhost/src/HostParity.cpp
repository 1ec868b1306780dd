// Obvious GF(2^8) arithmetic (shift and add), tabulated once per coefficient so that the fake can send a
// 1080p60 stream without falling behind.
#include "HostParity.hpp"

#include <array>

namespace quarro::testing::hostparity {
namespace {

// Computes parity shards as matrix products over GF(2^8), where addition is XOR. encodeCauchy and
// encodeAudio pass their coefficient function to encode, which asks it for one coefficient per
// pair of parity and data shard, expands that with mul into a product table and XORs the looked-up
// bytes into the parity shard. The inverses behind the Cauchy coefficients are computed on first
// use and kept.
std::uint8_t cauchy(int row, int column, int parityCount, const void* /*ctx*/) {
  static const auto inverses = [] {
    std::array<std::uint8_t, 256> out{};
    for (unsigned a = 0; a < 256; ++a) out[a] = inv(static_cast<std::uint8_t>(a));
    return out;
  }();
  return inverses[static_cast<std::uint8_t>(row ^ (parityCount + column))];
}

std::uint8_t audioMatrix(int row, int column, int /*parityCount*/, const void* /*ctx*/) {
  static constexpr std::uint8_t kRows[2][4] = {{0x77, 0x40, 0x38, 0x0E}, {0xC7, 0xA7, 0x0D, 0x6C}};
  return kRows[row][column];
}

}  // namespace

std::uint8_t mul(std::uint8_t a, std::uint8_t b) {
  unsigned product = 0;
  unsigned x = a;
  for (unsigned y = b; y != 0; y >>= 1) {
    if (y & 1) product ^= x;
    x <<= 1;
    // Reduces as soon as x outgrows eight bits: mul(0x80, 2) shifts x to 0x100, and the XOR leaves
    // 0x1D.
    if (x & 0x100) x ^= 0x11D;
  }
  return static_cast<std::uint8_t>(product);
}

// Tries each nonzero candidate; 0 has no inverse and maps to 0. inv(2) is 0x8E, because doubling
// that gives 0x11C, which reduces to 1.
std::uint8_t inv(std::uint8_t a) {
  if (a == 0) return 0;
  for (unsigned candidate = 1; candidate < 256; ++candidate) {
    if (mul(a, static_cast<std::uint8_t>(candidate)) == 1) return static_cast<std::uint8_t>(candidate);
  }
  return 0;
}

std::vector<Bytes> encode(const std::vector<Bytes>& data, int parityCount,
                          std::uint8_t (*coefficient)(int, int, int, const void*), const void* ctx) {
  // The first shard sets the length of every parity shard; with no data they are all empty.
  const std::size_t size = data.empty() ? 0 : data.front().size();
  std::vector<Bytes> parity(static_cast<std::size_t>(parityCount), Bytes(size, 0));
  std::uint8_t times[256];
  for (int i = 0; i < parityCount; ++i) {
    auto& out = parity[static_cast<std::size_t>(i)];
    for (std::size_t j = 0; j < data.size(); ++j) {
      const std::uint8_t c = coefficient(i, static_cast<int>(j), parityCount, ctx);
      for (unsigned b = 0; b < 256; ++b) times[b] = mul(c, static_cast<std::uint8_t>(b));
      const auto& in = data[j];
      for (std::size_t k = 0; k < size; ++k) out[k] ^= times[in[k]];
    }
  }
  return parity;
}

std::vector<Bytes> encodeCauchy(const std::vector<Bytes>& data, int parityCount) {
  return encode(data, parityCount, cauchy);
}

std::vector<Bytes> encodeAudio(const std::vector<Bytes>& data) {
  // The matrix has two rows and four columns, so at most four data shards may be passed.
  return encode(data, 2, audioMatrix);
}

}  // namespace quarro::testing::hostparity
