// Recovery and encoding of 4 + 2 audio blocks with the fixed parity matrix the host uses.
#include "quarro/client/audio/AudioFec.hpp"

#include <algorithm>
#include <array>

#include "quarro/client/fec/ReedSolomon.hpp"

namespace quarro::client::audio {
namespace {

// Rebuilds lost data shards of an audio block, or computes its parity, through a Reed-Solomon
// coder loaded with the host's parity matrix. Both entry points check the shard count, pad the
// shards through pointersOf and let the coder work in place on the caller's buffers.
std::expected<fec::ReedSolomon, fec::FecError> makeCoder() {
  auto coder = fec::ReedSolomon::create(4, 2);
  if (!coder) return coder;
  if (auto set = coder->setParityMatrix(kAudioParityMatrix); !set) return std::unexpected(set.error());
  return coder;
}

// Indexes six shards unchecked, so callers verify the count first. The pointers hold only until a
// shard is resized.
std::array<std::uint8_t*, 6> pointersOf(std::vector<Bytes>& shards, std::uint64_t shardSize) {
  std::array<std::uint8_t*, 6> out{};
  for (std::size_t i = 0; i < 6; ++i) {
    if (shards[i].size() < shardSize) shards[i].resize(shardSize, 0);
    out[i] = shards[i].data();
  }
  return out;
}

}  // namespace

bool recoverAudioBlock(std::uint64_t shardSize, std::vector<Bytes>& shards,
                       const std::vector<bool>& present) {
  if (shardSize == 0 || shards.size() != 6 || present.size() != 6) return false;
  // Shards 0 to 3 are the data; with all four present nothing is rebuilt, and lost parity stays
  // lost.
  if (std::all_of(present.begin(), present.begin() + 4, [](bool b) { return b; })) return true;
  // Two parity shards can replace at most two lost ones: four present go on, three fail.
  if (std::count(present.begin(), present.end(), true) <= 3) return false;
  // The coder never changes: one per thread, so that a lost packet does not cost a coder set-up.
  thread_local std::expected<fec::ReedSolomon, fec::FecError> coder = makeCoder();
  // A failed set-up is kept too, so later calls on this thread also return false.
  if (!coder) return false;
  const auto pointers = pointersOf(shards, shardSize);
  std::array<bool, 6> flags{};
  // vector<bool> packs its bits and has no bool array to hand over, hence the copy.
  for (std::size_t i = 0; i < 6; ++i) flags[i] = present[i];
  return coder->decode(pointers, flags, static_cast<std::size_t>(shardSize)).has_value();
}

bool audioRsEncode(std::uint64_t shardSize, std::vector<Bytes>& shards) {
  if (shardSize == 0 || shards.size() != 6) return false;
  auto coder = makeCoder();
  if (!coder) return false;
  const auto pointers = pointersOf(shards, shardSize);
  return coder->encode(pointers, static_cast<std::size_t>(shardSize)).has_value();
}

}  // namespace quarro::client::audio
