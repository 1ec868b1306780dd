// Frame assembly from FEC-protected video shards. Shard storage, the coder and the frame buffer are kept
// between frames so that a steady stream does not allocate per datagram.
#include "quarro/client/video/FrameAssembler.hpp"

#include <algorithm>
#include <cstring>

#include "quarro/client/video/VideoPacket.hpp"

namespace quarro::client::video {

// Turns parsed video datagrams into whole frames, working on one frame index at a time. offer()
// drops stale and repeated shards, files the rest by FEC block and shard index, and passes on to
// tryComplete(). That waits until each block holds at least as many shards as it has data shards,
// lets recover() rebuild lost data, then joins the data shards and strips the frame header. A
// frame ends in finish() on success or giveUp() on failure, while a newer index replaces an
// unfinished frame and counts it as abandoned. Nothing here locks, so calls must not overlap.
FrameAssembler::FrameAssembler(VideoCodec codec, int minParity, int shardPayloadSize)
    : codec_(codec), minParity_(minParity < 1 ? 2 : minParity), shardPayloadSize_(shardPayloadSize) {
  shardPointers_.reserve(fec::ReedSolomon::kMaxShards);
}

// Leaves the shard vectors and their stale present flags alone so that storage is reused; offer()
// clears the flags when a block's first packet arrives.
void FrameAssembler::resetFrame(std::uint32_t frameIndex) {
  currentFrame_ = frameIndex;
  hasFrame_ = true;
  // Zero stands for "not taken yet"; offer() replaces it with the packet's timestamp.
  firstRtpTimestamp_ = 0;
  blockCount_ = 0;
  for (auto& b : blocks_) {
    b.used = false;
    b.geometryKnown = false;
    b.shardCount = 0;
    b.dataReceived = 0;
    b.presentCount = 0;
  }
}

void FrameAssembler::finish() {
  lastFinishedFrame_ = currentFrame_;
  hasFrame_ = false;
  blockCount_ = 0;
  for (auto& b : blocks_) b.used = false;
}

void FrameAssembler::giveUp() {
  ++abandonedFrames_;
  finish();
}

std::optional<AssembledFrame> FrameAssembler::offer(const ParsedPacket& packet) {
  // With frame 7 finished, a late parity shard of 7 or anything from frame 6 stops here. Index 0
  // is refused.
  if (!packet.valid || packet.frameIndex == 0 || packet.frameIndex <= lastFinishedFrame_) return std::nullopt;
  if (hasFrame_) {
    if (packet.frameIndex < currentFrame_) return std::nullopt;
    if (packet.frameIndex > currentFrame_) {
      ++abandonedFrames_;
      resetFrame(packet.frameIndex);
    }
  } else {
    resetFrame(packet.frameIndex);
  }
  // Without a configured size, the first accepted payload sets the shard size for all later
  // frames.
  if (shardPayloadSize_ < 1) shardPayloadSize_ = static_cast<int>(packet.payloadLength);
  if (shardPayloadSize_ < 1) return std::nullopt;
  if (firstRtpTimestamp_ == 0) firstRtpTimestamp_ = packet.rtpTimestamp;

  // The top two bits give the last block's number, the next two this packet's block: 0x90 means
  // three blocks, and this shard belongs to block 1.
  blockCount_ = (packet.multiFecBlocks >> 6) + 1;
  Block& block = blocks_[static_cast<std::size_t>((packet.multiFecBlocks >> 4) & 3)];
  if (!block.used) {
    block.used = true;
    const auto geometry = geometryFromFirstPacket(packet.rtpSequence, packet.fec, minParity_);
    block.dataShards = geometry.dataShards;
    block.parityShards = geometry.parityShards;
    block.parityPercent = geometry.parityPercent;
    const int total = geometry.dataShards + geometry.parityShards;
    // A datagram cannot make us allocate more than one coder's worth of shards.
    if (total < 1 || total > fec::ReedSolomon::kMaxShards) {
      block.shardCount = 0;
      return std::nullopt;
    }
    block.geometryKnown = true;
    block.shardCount = total;
    if (block.shards.size() < static_cast<std::size_t>(total))
      block.shards.resize(static_cast<std::size_t>(total));
    // The vector only grows and may carry flags from an earlier frame, so they are cleared by
    // hand.
    for (int i = 0; i < total; ++i) block.shards[static_cast<std::size_t>(i)].present = false;
  }
  if (!block.geometryKnown) return std::nullopt;
  const int index = packet.fec.shardIndex;
  if (index < 0 || index >= block.shardCount) return std::nullopt;
  Shard& shard = block.shards[static_cast<std::size_t>(index)];
  // A repeat must not raise presentCount, which decides whether the block can be rebuilt.
  if (shard.present) return std::nullopt;

  const std::size_t shardBytes = static_cast<std::size_t>(shardPayloadSize_) + kShardHeaderBytes;
  shard.bytes.assign(shardBytes, 0);
  const std::size_t copy = std::min(packet.payloadLength + kShardHeaderBytes, shardBytes);
  // Reads from before the payload, so packet.payload must still point into the datagram behind its
  // header.
  std::memcpy(shard.bytes.data(), packet.payload - kShardHeaderBytes, copy);
  shard.present = true;
  shard.flags = packet.flags;
  ++block.presentCount;
  if (index < block.dataShards) ++block.dataReceived;
  return tryComplete();
}

bool FrameAssembler::recover(Block& block) {
  const int total = block.shardCount;
  const std::size_t shardBytes = static_cast<std::size_t>(shardPayloadSize_) + kShardHeaderBytes;
  if (block.parityShards == 0 || block.presentCount < block.dataShards) return false;
  if (!coder_ || coder_->dataShards() != block.dataShards || coder_->parityShards() != block.parityShards) {
    auto made = fec::ReedSolomon::create(block.dataShards, block.parityShards);
    if (!made) return false;
    coder_.emplace(std::move(*made));
  }
  shardPointers_.clear();
  for (int i = 0; i < total; ++i) {
    Shard& s = block.shards[static_cast<std::size_t>(i)];
    // A missing shard needs a full-size buffer because decode() rebuilds lost data into it, and
    // the old one may hold bytes of an earlier frame.
    if (!s.present) s.bytes.assign(shardBytes, 0);
    // The parity covers the shards with their video header taken as zero.
    std::memset(s.bytes.data(), 0, kShardHeaderBytes);
    shardPointers_.push_back(s.bytes.data());
    presence_[static_cast<std::size_t>(i)] = s.present;
  }
  return coder_
      ->decode(shardPointers_, std::span<const bool>(presence_.data(), static_cast<std::size_t>(total)),
               shardBytes)
      .has_value();
}

std::optional<AssembledFrame> FrameAssembler::tryComplete() {
  if (blockCount_ < 1) return std::nullopt;
  // Checks the blocks before touching their shards: too few shards means waiting, not failure.
  for (int b = 0; b < blockCount_; ++b) {
    const Block& block = blocks_[static_cast<std::size_t>(b)];
    if (!block.used || !block.geometryKnown || block.presentCount < block.dataShards) return std::nullopt;
  }
  bool usedFec = false;
  frameBuffer_.clear();
  int totalData = 0;
  for (int b = 0; b < blockCount_; ++b) {
    Block& block = blocks_[static_cast<std::size_t>(b)];
    if (block.dataReceived < block.dataShards) {
      if (!recover(block)) {
        giveUp();
        return std::nullopt;
      }
      usedFec = true;
    }
    for (int i = 0; i < block.dataShards; ++i) {
      const Bytes& bytes = block.shards[static_cast<std::size_t>(i)].bytes;
      frameBuffer_.insert(frameBuffer_.end(), bytes.begin() + kShardHeaderBytes, bytes.end());
    }
    totalData += block.dataShards;
  }
  const FrameHeader header = parseFrameHeader(frameBuffer_.data(), frameBuffer_.size());
  std::size_t length = frameBuffer_.size();
  // Trims the last shard's padding: 5 data shards of 1000 bytes with 200 used give 4 * 1000 + 200
  // = 4200 bytes, frame header included. Zero keeps the full length.
  if (totalData >= 1 && header.lastShardUsed != 0) {
    length =
        std::min<std::size_t>(length, header.lastShardUsed + static_cast<std::size_t>(totalData - 1) *
                                                                 static_cast<std::size_t>(shardPayloadSize_));
  }
  // The 8 header bytes are not passed on, so a shorter buffer cannot be a frame.
  if (length <= 7) {
    giveUp();
    return std::nullopt;
  }
  AssembledFrame frame;
  frame.data.assign(frameBuffer_.begin() + 8, frameBuffer_.begin() + static_cast<std::ptrdiff_t>(length));
  frame.frameType = normalizeFrameType(header.frameType);
  frame.frameNumber = currentFrame_;
  frame.rtpTimestamp = firstRtpTimestamp_;
  // 90 kHz ticks to microseconds: 90000 becomes 1000000. Widening first keeps the product from
  // overflowing 32 bits.
  frame.ptsUs = static_cast<std::uint64_t>(firstRtpTimestamp_) * 1000 / 90;
  frame.hostLatency = header.hostLatency;
  frame.usedFec = usedFec;
  finish();
  return frame;
}

}  // namespace quarro::client::video
