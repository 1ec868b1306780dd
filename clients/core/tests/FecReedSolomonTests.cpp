// Reed-Solomon coder: round trips against a slow reference coder, the 255-shard limit, the fixed
// audio parity matrix and failures that must be reported instead of rebuilding garbage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "quarro/client/fec/ReedSolomon.hpp"

namespace quarro::client::fec {
namespace {

using Shards = std::vector<std::vector<std::uint8_t>>;

// Field arithmetic by shift and add, independent of the coder's tables.
std::uint8_t slowMul(std::uint8_t a, std::uint8_t b) {
  // Multiplies in GF(256) reduced by 0x11D: addition is XOR, and x holds a times the power of two
  // that belongs to the current bit of b. For slowMul(0x80, 2) the low bit of 2 is clear, x
  // doubles to 0x100 and is reduced to 0x1D, and the next bit adds that to give 0x1D.
  unsigned x = a;
  unsigned result = 0;
  for (unsigned y = b; y != 0; y >>= 1) {
    if (y & 1) result ^= x;
    x <<= 1;
    // Reducing after each doubling keeps x within eight bits, so the final cast drops nothing.
    if (x & 0x100) x ^= 0x11D;
  }
  return static_cast<std::uint8_t>(result);
}

// Searches for the inverse by trial. Zero has none, since no product with it is 1, so the result
// for 0 is 0 and callers must not divide by it.
std::uint8_t slowInv(std::uint8_t a) {
  for (unsigned b = 1; b < 256; ++b) {
    if (slowMul(a, static_cast<std::uint8_t>(b)) == 1) return static_cast<std::uint8_t>(b);
  }
  return 0;
}

using Matrix = std::vector<std::vector<std::uint8_t>>;

Matrix cauchy(int data, int parity) {
  Matrix m(static_cast<std::size_t>(parity), std::vector<std::uint8_t>(static_cast<std::size_t>(data)));
  for (int i = 0; i < parity; ++i) {
    // Each entry is the inverse of i ^ (parity + j). As i < parity <= parity + j, the two numbers
    // differ and the XOR is never zero; they fit a byte while data + parity <= 256. For 4+2, row
    // 1, column 0 is the inverse of 1 ^ 2 = 3, which is 0xF4. Every square part of a Cauchy matrix
    // can be inverted, so any loss of up to `parity` shards is solvable.
    for (int j = 0; j < data; ++j) m[i][j] = slowInv(static_cast<std::uint8_t>(i ^ (parity + j)));
  }
  return m;
}

// Each parity shard is the sum over the data shards of coefficient times byte, position by
// position. Needs at least one data shard, shards of equal length and rows with one coefficient
// per data shard.
Shards slowEncode(const Matrix& parityRows, const Shards& data) {
  Shards parity;
  for (const auto& row : parityRows) {
    std::vector<std::uint8_t> out(data[0].size(), 0);
    for (std::size_t j = 0; j < data.size(); ++j) {
      for (std::size_t k = 0; k < out.size(); ++k) out[k] ^= slowMul(row[j], data[j][k]);
    }
    parity.push_back(out);
  }
  return parity;
}

// Textbook decoder: the first `data` present rows of the whole generator [I; C], inverted in full.
std::optional<Shards> slowDecode(const Matrix& parityRows, const Shards& shards,
                                 const std::vector<bool>& present, int data) {
  Matrix rows;
  Shards values;
  // Takes rows in shard order and stops at `data` of them. With 4+2 and shards 0 and 3 lost, the
  // rows are the unit rows for 1 and 2 followed by both parity rows.
  for (std::size_t r = 0; r < shards.size() && static_cast<int>(rows.size()) < data; ++r) {
    if (!present[r]) continue;
    std::vector<std::uint8_t> g(static_cast<std::size_t>(data), 0);
    if (static_cast<int>(r) < data) {
      g[r] = 1;
    } else {
      g = parityRows[r - static_cast<std::size_t>(data)];
    }
    rows.push_back(g);
    values.push_back(shards[r]);
  }
  if (static_cast<int>(rows.size()) < data) return std::nullopt;
  const auto n = static_cast<std::size_t>(data);
  Matrix inv(n, std::vector<std::uint8_t>(n, 0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    while (p < n && rows[p][c] == 0) ++p;
    // No row at or below c has a nonzero entry in this column, so the chosen rows are dependent
    // and the loss cannot be solved.
    if (p == n) return std::nullopt;
    std::swap(rows[p], rows[c]);
    // The swap is repeated in inv but not in `values`: inv records the reordering itself, so it is
    // later multiplied with the values in the order they were collected.
    std::swap(inv[p], inv[c]);
    // Copied before the loop, because scaling turns rows[c][c] into 1 on the way. The factor f
    // below is a copy for the same reason.
    const std::uint8_t s = slowInv(rows[c][c]);
    for (std::size_t k = 0; k < n; ++k) {
      rows[c][k] = slowMul(s, rows[c][k]);
      inv[c][k] = slowMul(s, inv[c][k]);
    }
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint8_t f = rows[r][c];
      if (r == c || f == 0) continue;
      for (std::size_t k = 0; k < n; ++k) {
        rows[r][k] ^= slowMul(f, rows[c][k]);
        inv[r][k] ^= slowMul(f, inv[c][k]);
      }
    }
  }
  Shards out(n, std::vector<std::uint8_t>(shards[0].size(), 0));
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      // Rebuilt shard a is row a of the inverse times the received values. Bytes of an absent
      // shard never enter, since only present ones were collected.
      for (std::size_t k = 0; k < out[a].size(); ++k) out[a][k] ^= slowMul(inv[a][b], values[b][k]);
    }
  }
  return out;
}

// The same seed gives the same bytes, so a failing case can be repeated.
Shards randomShards(int count, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Shards s(static_cast<std::size_t>(count), std::vector<std::uint8_t>(size));
  for (auto& shard : s) std::ranges::generate(shard, [&] { return static_cast<std::uint8_t>(rng()); });
  return s;
}

// The pointers lead into the shards' own buffers and hold only while no shard is resized or
// replaced.
std::vector<std::uint8_t*> pointers(Shards& shards) {
  std::vector<std::uint8_t*> p;
  for (auto& s : shards) p.push_back(s.data());
  return p;
}

// Encodes with the coder, checks the parity against the slow encoder, erases `lost`, decodes.
struct RoundTrip {
  // All shards after encoding and before erasure, parity included.
  Shards original;
  // The buffers the decoder worked on, so they show what it wrote even when it failed.
  Shards received;
  std::vector<bool> present;
  std::expected<void, FecError> result;
};

// `parityRows` must be the matrix `rs` holds at the moment, or the parity comparison fails. The
// decode result is handed back unchecked, because some tests expect it to fail.
RoundTrip roundTrip(ReedSolomon& rs, const Matrix& parityRows, std::size_t size, const std::vector<int>& lost,
                    std::uint32_t seed) {
  RoundTrip t;
  // The parity shards start out random too, so a byte the encoder leaves unwritten shows up in the
  // comparison.
  Shards shards = randomShards(rs.totalShards(), size, seed);
  auto p = pointers(shards);
  EXPECT_TRUE(rs.encode(p, size).has_value());
  const Shards data(shards.begin(), shards.begin() + rs.dataShards());
  const Shards expectedParity = slowEncode(parityRows, data);
  EXPECT_TRUE(std::equal(expectedParity.begin(), expectedParity.end(), shards.begin() + rs.dataShards()))
      << "parity differs from the reference encoder";
  t.original = shards;
  t.present.assign(shards.size(), true);
  for (int l : lost) {
    t.present[static_cast<std::size_t>(l)] = false;
    // The filler replaces the true bytes, so a decoder that skips a lost shard or reads from it
    // cannot pass by luck.
    std::ranges::fill(shards[static_cast<std::size_t>(l)], 0xEE);
  }
  t.received = shards;
  // std::vector<bool> packs its bits and has no bool array to point at, so the flags are copied
  // into a real one for the span.
  std::unique_ptr<bool[]> flags(new bool[t.present.size()]);
  for (std::size_t i = 0; i < t.present.size(); ++i) flags[i] = t.present[i];
  auto q = pointers(t.received);
  t.result = rs.decode(q, std::span<const bool>(flags.get(), t.present.size()), size);
  return t;
}

struct Case {
  int data;
  int parity;
  std::size_t size;
  // Indexes over all shards, data first: in a 4+2 case 5 is the second parity shard.
  std::vector<int> lost;
};

class ReedSolomonRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(ReedSolomonRoundTrip, RebuildsLostDataLikeTheReference) {
  const Case& c = GetParam();
  auto rs = ReedSolomon::create(c.data, c.parity);
  ASSERT_TRUE(rs.has_value());
  const Matrix m = cauchy(c.data, c.parity);
  for (int i = 0; i < c.parity; ++i) {
    for (int j = 0; j < c.data; ++j) ASSERT_EQ(rs->coefficient(i, j), m[i][j]);
  }
  // The seed follows from the geometry, 10+4 giving 10004.
  RoundTrip t = roundTrip(*rs, m, c.size, c.lost, static_cast<std::uint32_t>(c.data * 1000 + c.parity));
  ASSERT_TRUE(t.result.has_value()) << toString(t.result.error());
  for (int j = 0; j < c.data; ++j) EXPECT_EQ(t.received[j], t.original[j]) << "data shard " << j;
  for (int i = c.data; i < c.data + c.parity; ++i) {
    // Parity that arrived must stay as it was. Lost parity is not compared, as only data has to be
    // rebuilt.
    if (t.present[static_cast<std::size_t>(i)]) {
      EXPECT_EQ(t.received[i], t.original[i]) << "parity " << i << " touched";
    }
  }

  // The textbook decoder agrees on the rebuilt data.
  Shards erased = t.original;
  for (int l : c.lost) std::ranges::fill(erased[static_cast<std::size_t>(l)], 0);
  // Full elimination takes about 2n³ slow multiplications: 128,000 for 40 data shards, but 16
  // million for 200.
  if (c.data <= 40) {
    auto ref = slowDecode(m, erased, t.present, c.data);
    ASSERT_TRUE(ref.has_value());
    for (int j = 0; j < c.data; ++j) EXPECT_EQ((*ref)[j], t.original[j]);
  }
}

// Several cases leave exactly as much parity as data is lost: 10+4 without 9 to 12 has only shard
// 13 to rebuild shard 9. Geometries such as 254+1, 128+127 and 1+254 sit at the limit of 255, and
// sizes such as 7, 33 and 97 are odd, leaving a tail after any wider step.
INSTANTIATE_TEST_SUITE_P(Geometries, ReedSolomonRoundTrip,
                         ::testing::Values(Case{1, 1, 7, {0}}, Case{4, 2, 100, {1}}, Case{4, 2, 100, {0, 3}},
                                           Case{4, 2, 100, {2, 5}}, Case{10, 4, 1040, {}},
                                           Case{10, 4, 1040, {9, 10, 11, 12}}, Case{10, 4, 33, {0, 1, 2, 3}},
                                           Case{40, 4, 1040, {0, 39, 41}}, Case{100, 10, 1040, {50}},
                                           Case{100, 10, 1040, {1, 2, 3, 98, 100, 101, 102, 103, 104, 105}},
                                           Case{128, 127, 65, {0, 127, 128, 254}}, Case{254, 1, 97, {253}},
                                           Case{1, 254, 16, {0, 1, 2, 3, 200}},
                                           Case{200, 55, 64, {3, 5, 7, 199, 210}}));

TEST(ReedSolomon, CreateRejectsBadGeometry) {
  EXPECT_TRUE(ReedSolomon::create(254, 1).has_value());
  EXPECT_TRUE(ReedSolomon::create(5, 0).has_value());
  // Covers no data, negative counts and sums past 255, with 255+1 and 200+56 just one over.
  for (auto [data, parity] : {std::pair{0, 2}, {-1, 2}, {4, -1}, {255, 1}, {200, 56}, {1023, 10}}) {
    auto rs = ReedSolomon::create(data, parity);
    ASSERT_FALSE(rs.has_value()) << data << "+" << parity;
    EXPECT_EQ(rs.error(), FecError::InvalidGeometry);
  }
}

TEST(ReedSolomon, TooManyLossesFailWithoutTouchingShards) {
  auto rs = ReedSolomon::create(10, 3);
  ASSERT_TRUE(rs.has_value());
  Shards shards = randomShards(13, 64, 7);
  auto p = pointers(shards);
  ASSERT_TRUE(rs->encode(p, 64).has_value());
  struct Loss {
    std::vector<int> lost;
  };
  // Four losses against three parity shards, split differently: {0, 1, 2, 10} leaves two parity
  // shards for three lost data shards, {0, 10, 11, 12} leaves none for one.
  for (const auto& loss : {Loss{{0, 1, 2, 3}}, Loss{{0, 1, 2, 10}}, Loss{{0, 10, 11, 12}}}) {
    bool present[13];
    std::fill(std::begin(present), std::end(present), true);
    for (int l : loss.lost) present[l] = false;
    Shards before = shards;
    auto result = rs->decode(p, present, 64);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FecError::TooManyErasures);
    EXPECT_EQ(shards, before);
  }
}

TEST(ReedSolomon, RejectsMismatchedShardLists) {
  auto rs = ReedSolomon::create(4, 2);
  ASSERT_TRUE(rs.has_value());
  Shards shards = randomShards(6, 8, 1);
  auto p = pointers(shards);
  bool present[6] = {true, true, true, true, true, true};
  // Each call breaks one condition: a pointer short, a flag short, too few pointers to encode,
  // then a size of zero.
  EXPECT_EQ(rs->decode(std::span(p).first(5), present, 8).error(), FecError::ShardCountMismatch);
  EXPECT_EQ(rs->decode(p, std::span<const bool>(present, 5), 8).error(), FecError::ShardCountMismatch);
  EXPECT_EQ(rs->encode(std::span(p).first(4), 8).error(), FecError::ShardCountMismatch);
  EXPECT_EQ(rs->decode(p, present, 0).error(), FecError::InvalidShard);
  p[2] = nullptr;
  EXPECT_EQ(rs->encode(p, 8).error(), FecError::InvalidShard);
  // A 4+2 coder needs 2 x 4 = 8 coefficients, so seven are refused.
  EXPECT_EQ(rs->setParityMatrix(std::vector<std::uint8_t>(7)).error(), FecError::InvalidMatrix);
}

// The audio stream's fixed 2 x 4 parity matrix.
const std::vector<std::uint8_t> kAudioMatrix = {0x77, 0x40, 0x38, 0x0E, 0xC7, 0xA7, 0x0D, 0x6C};

TEST(ReedSolomon, AudioParityMatrixRecoversEveryPatternTheReferenceCan) {
  auto rs = ReedSolomon::create(4, 2);
  ASSERT_TRUE(rs.has_value());
  ASSERT_TRUE(rs->setParityMatrix(kAudioMatrix).has_value());
  const Matrix m = {{0x77, 0x40, 0x38, 0x0E}, {0xC7, 0xA7, 0x0D, 0x6C}};
  std::uint32_t seed = 1;
  // Every way of losing one or two of the six shards.
  for (int a = 0; a < 6; ++a) {
    // Starting b at a makes the equal pair stand for a single loss: 6 singles and 15 pairs, 21
    // round trips.
    for (int b = a; b < 6; ++b) {
      const std::vector<int> lost = a == b ? std::vector<int>{a} : std::vector<int>{a, b};
      RoundTrip t = roundTrip(*rs, m, 61, lost, seed++);
      Shards erased = t.original;
      for (int l : lost) std::ranges::fill(erased[static_cast<std::size_t>(l)], 0);
      const auto ref = slowDecode(m, erased, t.present, 4);
      // This matrix is not built by the Cauchy rule, so solvability is not assumed: the reference
      // decides, and the coder must succeed and fail on the same patterns.
      ASSERT_EQ(t.result.has_value(), ref.has_value()) << a << "," << b;
      if (!ref) continue;
      for (int j = 0; j < 4; ++j) EXPECT_EQ(t.received[j], t.original[j]) << a << "," << b << " shard " << j;
    }
  }
}

TEST(ReedSolomon, SingularParityRowsAreAFailureNotGarbage) {
  auto rs = ReedSolomon::create(2, 2);
  ASSERT_TRUE(rs.has_value());
  // Both parity rows equal: two lost data shards cannot be solved, one can.
  ASSERT_TRUE(rs->setParityMatrix(std::vector<std::uint8_t>{3, 5, 3, 5}).has_value());
  // The determinant is 3·5 ^ 5·3 = 0, so the second row adds nothing to the first.
  const Matrix m = {{3, 5}, {3, 5}};
  RoundTrip both = roundTrip(*rs, m, 40, {0, 1}, 3);
  ASSERT_FALSE(both.result.has_value());
  EXPECT_EQ(both.result.error(), FecError::SingularMatrix);
  for (int j = 0; j < 2; ++j)
    EXPECT_EQ(both.received[j], std::vector<std::uint8_t>(40, 0xEE)) << "written on failure";

  // A zero coefficient in the first present parity row: the second row is used instead.
  ASSERT_TRUE(rs->setParityMatrix(std::vector<std::uint8_t>{0, 5, 9, 5}).has_value());
  // Row 0 gives 5·d1, which says nothing about the lost d0. Row 1 gives 9·d0 ^ 5·d1, from which d0
  // follows once d1 is taken out.
  RoundTrip one = roundTrip(*rs, {{0, 5}, {9, 5}}, 40, {0}, 4);
  ASSERT_TRUE(one.result.has_value());
  EXPECT_EQ(one.received[0], one.original[0]);
}

TEST(ReedSolomon, ReusedCoderDecodesDifferentPatternsAndSizes) {
  auto rs = ReedSolomon::create(20, 6);
  ASSERT_TRUE(rs.has_value());
  const Matrix m = cauchy(20, 6);
  const std::vector<std::vector<int>> patterns = {{3}, {0, 1, 2, 3, 4, 5}, {19}, {7, 8}, {}, {0, 25}};
  std::uint32_t seed = 100;
  // The sizes rise to 1040 and fall back to 5 on one coder, so anything kept from an earlier,
  // larger or different decode would spoil a later one.
  for (std::size_t size : {std::size_t{1}, std::size_t{31}, std::size_t{1040}, std::size_t{5}}) {
    for (const auto& lost : patterns) {
      RoundTrip t = roundTrip(*rs, m, size, lost, seed++);
      ASSERT_TRUE(t.result.has_value());
      for (int j = 0; j < 20; ++j) ASSERT_EQ(t.received[j], t.original[j]);
    }
  }
}

}  // namespace
}  // namespace quarro::client::fec
