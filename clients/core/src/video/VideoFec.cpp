// One-shot Reed-Solomon recovery and encoding of a video FEC block.
#include "quarro/client/video/VideoFec.hpp"

#include <algorithm>
#include <memory>

#include "quarro/client/fec/ReedSolomon.hpp"

namespace quarro::client::video {
namespace {

// Rebuilds or creates the parity-protected shards of a single block in place, with a fresh coder
// for each call that needs one. Shards lie in one list, data first and parity behind, and
// pointersOf() pads short ones with zeros to shardBytes so that the coder sees equal lengths. Both
// entry points check the counts first and return false on a mismatch or a coder failure.
std::vector<std::uint8_t*> pointersOf(std::vector<Bytes>& shards, std::size_t shardBytes) {
  std::vector<std::uint8_t*> out;
  out.reserve(shards.size());
  for (auto& s : shards) {
    if (s.size() < shardBytes) s.resize(shardBytes, 0);
    out.push_back(s.data());
  }
  return out;
}

}  // namespace

bool recoverBlock(int dataShards, int parityShards, std::size_t shardBytes, std::vector<Bytes>& shards,
                  const std::vector<bool>& present) {
  if (dataShards < 1 || parityShards < 0) return false;
  const auto total = static_cast<std::size_t>(dataShards + parityShards);
  if (shards.size() != total || present.size() != total) return false;
  // With all data shards there, nothing is decoded and the shards stay as they came, leading bytes
  // included.
  if (std::all_of(present.begin(), present.begin() + dataShards, [](bool b) { return b; })) return true;
  if (parityShards == 0 || std::count(present.begin(), present.end(), true) < dataShards) return false;
  // Received shards lose their first 16 bytes before decoding, so callers cannot read them
  // afterwards.
  for (std::size_t i = 0; i < total; ++i) {
    if (present[i] && shards[i].size() >= 16) std::fill_n(shards[i].begin(), 16, 0);
  }
  auto coder = fec::ReedSolomon::create(dataShards, parityShards);
  if (!coder || shardBytes == 0) return false;
  auto pointers = pointersOf(shards, shardBytes);
  // std::vector<bool> packs its values into bits and cannot back a span of bool, hence the plain
  // array.
  auto flags = std::make_unique<bool[]>(total);
  for (std::size_t i = 0; i < total; ++i) flags[i] = present[i];
  return coder->decode(pointers, std::span<const bool>(flags.get(), total), shardBytes).has_value();
}

bool rsEncodeShards(int dataShards, int parityShards, std::size_t shardBytes, std::vector<Bytes>& shards) {
  if (dataShards < 1 || parityShards < 1 || shardBytes == 0) return false;
  if (shards.size() != static_cast<std::size_t>(dataShards + parityShards)) return false;
  auto coder = fec::ReedSolomon::create(dataShards, parityShards);
  if (!coder) return false;
  auto pointers = pointersOf(shards, shardBytes);
  return coder->encode(pointers, shardBytes).has_value();
}

}  // namespace quarro::client::video
