// In-order release of the Opus frames of the audio stream with 4 + 2 FEC repair.
#include "quarro/client/audio/AudioReassembler.hpp"

#include <algorithm>
#include <utility>

#include "quarro/client/audio/AudioFec.hpp"

namespace quarro::client::audio {
namespace {

std::int16_t diff(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::int16_t>(a - b);
}

// Released blocks kept for reuse; a steady stream holds two or three blocks at a time.
constexpr std::size_t kSpareBlocks = 8;
constexpr int kDefaultWindow = 8;
constexpr int kLongestWindow = 256;
// Data packets held ahead of the release point: at least this many, and four windows.
constexpr int kLeastAhead = 32;
// A stray data packet (a late duplicate, a forged one) is dropped; this many in a row mean the stream
// itself moved, and reception starts over at the last of them.
constexpr int kStraysToResync = 4;

}  // namespace

AudioReassembler::AudioReassembler(Emit emit, int releaseWindow)
    : emit_(std::move(emit)),
      releaseWindow_(releaseWindow < 1 ? kDefaultWindow : std::min(releaseWindow, kLongestWindow)),
      maxAhead_(std::max(kLeastAhead, 4 * releaseWindow_)),
      work_(6),
      workPresent_(6) {
  spare_.reserve(kSpareBlocks);
}

void AudioReassembler::emit(const std::uint8_t* bytes, std::size_t length, bool lost) {
  ++framesEmitted_;
  emit_(bytes, length, lost);  // an empty callable throws std::bad_function_call, as intended
}

void AudioReassembler::store(Block& block, int slot, const std::uint8_t* bytes, std::size_t length) {
  auto& shard = block.shards[static_cast<std::size_t>(slot)];
  shard.assign(bytes, bytes + length);
  block.present[static_cast<std::size_t>(slot)] = true;
  if (block.shardSize == 0) block.shardSize = length;
}

AudioReassembler::Block& AudioReassembler::blockFor(std::uint16_t key) {
  if (const auto it = blocks_.find(key); it != blocks_.end()) return it->second;
  if (spare_.empty()) return blocks_[key];
  Blocks::node_type node = std::move(spare_.back());
  spare_.pop_back();
  node.key() = key;
  Block& block = node.mapped();
  for (auto& shard : block.shards) shard.clear();
  block.present.fill(false);
  block.shardSize = 0;
  block.recoveryDone = false;
  return blocks_.insert(std::move(node)).position->second;
}

template <class Pred>
void AudioReassembler::eraseBlocks(Pred pred) {
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    if (!pred(it->first)) {
      ++it;
      continue;
    }
    const auto next = std::next(it);
    if (spare_.size() < kSpareBlocks) {
      spare_.push_back(blocks_.extract(it));
    } else {
      blocks_.erase(it);
    }
    it = next;
  }
}

// True when `sequence` lies within `maxAhead_` of the release point either way. Otherwise the packet is a
// stray, and the last of a run of strays starts reception over at its own sequence number: what was held is
// dropped, and nothing is released for the frames skipped.
bool AudioReassembler::nearReleasePoint(std::uint16_t sequence) {
  const int distance = diff(sequence, nextSequence_);
  if (distance >= -maxAhead_ && distance <= maxAhead_) {
    strayRun_ = 0;
    return true;
  }
  if (++strayRun_ < kStraysToResync) return false;
  strayRun_ = 0;
  eraseBlocks([](std::uint16_t) { return true; });
  nextSequence_ = sequence;
  highestSequence_ = sequence;
  return true;
}

void AudioReassembler::offerData(std::uint16_t sequence, const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length <= 12) return;
  if (!started_) {
    started_ = true;
    nextSequence_ = sequence;
    highestSequence_ = sequence;
  }
  if (!nearReleasePoint(sequence)) return;
  if (diff(sequence, nextSequence_) < 0) return;
  if (diff(sequence, highestSequence_) > 0) highestSequence_ = sequence;
  Block& block = blockFor(static_cast<std::uint16_t>(sequence & 0xFFFC));
  const int slot = sequence & 3;
  if (block.present[static_cast<std::size_t>(slot)]) return;
  store(block, slot, bytes, length);
  flush();
}

void AudioReassembler::offerFec(int shardIndex, std::uint16_t baseSequence, const std::uint8_t* bytes,
                                std::size_t length) {
  if ((shardIndex != 4 && shardIndex != 5) || bytes == nullptr || length == 0) return;
  // Parity is of use only for a block some of whose data can still come: after the first data packet, not
  // yet released, and not further ahead of the data seen than a frame may wait. A base that is not a
  // block's first sequence number names no block.
  if (!started_ || (baseSequence & 3) != 0) return;
  if (diff(nextSequence_, static_cast<std::uint16_t>(baseSequence + 4)) >= 0) return;
  if (diff(baseSequence, highestSequence_) > releaseWindow_) return;
  Block& block = blockFor(baseSequence);
  if (block.present[static_cast<std::size_t>(shardIndex)]) return;
  store(block, shardIndex, bytes, length);
  flush();
}

bool AudioReassembler::ensureRecovered(Block& block) {
  if (block.recoveryDone) return true;
  if (block.shardSize == 0) return false;
  if (std::all_of(block.present.begin(), block.present.begin() + 4, [](bool b) { return b; })) {
    block.recoveryDone = true;
    return true;
  }
  if (std::count(block.present.begin(), block.present.end(), true) < 4) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    work_[i] = std::move(block.shards[i]);
    workPresent_[i] = block.present[i];
  }
  const bool ok = recoverAudioBlock(block.shardSize, work_, workPresent_);
  for (std::size_t i = 0; i < 6; ++i) block.shards[i] = std::move(work_[i]);
  if (!ok) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!block.present[i]) {
      block.present[i] = true;
      ++fecRecoveries_;
    }
  }
  block.recoveryDone = true;
  return true;
}

void AudioReassembler::pruneBefore(std::uint16_t sequence) {
  eraseBlocks(
      [sequence](std::uint16_t key) { return diff(static_cast<std::uint16_t>(key + 4), sequence) <= 0; });
}

void AudioReassembler::flush() {
  if (!started_) return;
  for (;;) {
    const std::uint16_t n = nextSequence_;
    const std::uint16_t key = static_cast<std::uint16_t>(n & 0xFFFC);
    const std::size_t slot = n & 3;
    auto it = blocks_.find(key);
    if (it != blocks_.end() &&
        (it->second.present[slot] || (ensureRecovered(it->second) && it->second.present[slot]))) {
      const Bytes& shard = it->second.shards[slot];
      if (shard.size() < 13) {
        emit(nullptr, 0, true);
      } else {
        emit(shard.data() + 12, shard.size() - 12, false);
      }
    } else if (releaseWindow_ >= diff(highestSequence_, n)) {
      return;
    } else {
      emit(nullptr, 0, true);
      ++framesLost_;
    }
    nextSequence_ = static_cast<std::uint16_t>(n + 1);
    if (slot == 3) {
      eraseBlocks([key](std::uint16_t k) { return diff(k, key) <= 0; });
    }
  }
}

}  // namespace quarro::client::audio
