// Puts audio data and FEC packets into 4 + 2 blocks by RTP sequence number, rebuilds lost data packets
// and releases the Opus frames strictly in sequence order, declaring a frame lost when it falls too far
// behind the highest sequence number seen.
//
// Only packets near the release point are held, so that no peer can make it hold more than a dozen blocks
// or release more than a few dozen frames at once: a data packet further than four windows (at least 32)
// from the release point is dropped, and only a run of such packets moves the release point to them (the
// stream jumped); parity is kept only for blocks not yet released and at most a window ahead of the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::audio {

class AudioReassembler {
 public:
  using Emit = std::function<void(const std::uint8_t* bytes, std::size_t length, bool lost)>;

  struct Block {
    std::array<Bytes, 6> shards;  // 0-3 data, 4-5 parity
    std::array<bool, 6> present{};
    std::uint64_t shardSize = 0;
    bool recoveryDone = false;
  };

  // `releaseWindow` below 1 becomes 8; it is capped at 256.
  AudioReassembler(Emit emit, int releaseWindow);

  void offerData(std::uint16_t sequence, const std::uint8_t* bytes, std::size_t length);
  void offerFec(int shardIndex, std::uint16_t baseSequence, const std::uint8_t* bytes, std::size_t length);
  void flush();
  bool ensureRecovered(Block& block);
  void pruneBefore(std::uint16_t sequence);

  int framesEmitted() const noexcept { return framesEmitted_; }
  int fecRecoveries() const noexcept { return fecRecoveries_; }
  int framesLost() const noexcept { return framesLost_; }
  std::size_t blockCount() const noexcept { return blocks_.size(); }

 private:
  using Blocks = std::map<std::uint16_t, Block>;

  void store(Block& block, int slot, const std::uint8_t* bytes, std::size_t length);
  void emit(const std::uint8_t* bytes, std::size_t length, bool lost);
  Block& blockFor(std::uint16_t key);
  template <class Pred>
  void eraseBlocks(Pred pred);
  bool nearReleasePoint(std::uint16_t sequence);

  Emit emit_;
  int releaseWindow_;
  int maxAhead_;      // how far from the release point a data packet may lie and still be held
  int strayRun_ = 0;  // data packets in a row that lay too far from the release point
  Blocks blocks_;
  // Nodes of released blocks, reused with their shard buffers so that a steady stream does not allocate.
  std::vector<Blocks::node_type> spare_;
  std::uint16_t nextSequence_ = 0;
  std::uint16_t highestSequence_ = 0;
  bool started_ = false;
  int framesEmitted_ = 0;
  int fecRecoveries_ = 0;
  int framesLost_ = 0;
  std::vector<Bytes> work_;
  std::vector<bool> workPresent_;
};

}  // namespace quarro::client::audio
