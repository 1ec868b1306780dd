// Collects the data and parity shards of one video frame's FEC blocks, rebuilds lost data shards and
// hands out the frame once every block can be completed. One frame is open at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarro/client/Bytes.hpp"
#include "quarro/client/VideoCodec.hpp"
#include "quarro/client/fec/ReedSolomon.hpp"
#include "quarro/client/video/AssembledFrame.hpp"
#include "quarro/client/video/ParsedPacket.hpp"

namespace quarro::client::video {

class FrameAssembler {
 public:
  static constexpr int kMaxBlocks = 4;

  struct Shard {
    Bytes bytes;  // 16-byte video header + payload, shardPayloadSize + 16 bytes
    bool present = false;
    std::uint8_t flags = 0;
  };

  struct Block {
    bool used = false;
    int dataShards = 0;
    int parityShards = 0;
    int parityPercent = 0;
    bool geometryKnown = false;
    std::vector<Shard> shards;  // storage is kept between frames
    int shardCount = 0;         // data + parity of the current frame
    int dataReceived = 0;
    int presentCount = 0;
  };

  FrameAssembler(VideoCodec codec, int minParity, int shardPayloadSize);

  std::optional<AssembledFrame> offer(const ParsedPacket& packet);
  void resetFrame(std::uint32_t frameIndex);

  std::uint32_t currentFrame() const noexcept { return currentFrame_; }
  bool hasFrame() const noexcept { return hasFrame_; }
  std::uint32_t lastFinishedFrame() const noexcept { return lastFinishedFrame_; }
  int abandonedFrames() const noexcept { return abandonedFrames_; }
  int shardPayloadSize() const noexcept { return shardPayloadSize_; }

 private:
  std::optional<AssembledFrame> tryComplete();
  void giveUp();
  void finish();
  bool recover(Block& block);

  VideoCodec codec_;
  int minParity_;
  int shardPayloadSize_;
  std::uint32_t currentFrame_ = 0;
  bool hasFrame_ = false;
  std::uint32_t lastFinishedFrame_ = 0;
  std::uint32_t firstRtpTimestamp_ = 0;
  int blockCount_ = 0;
  std::array<Block, kMaxBlocks> blocks_;
  int abandonedFrames_ = 0;

  // Recovery workspace, reused from frame to frame.
  std::optional<fec::ReedSolomon> coder_;
  std::vector<std::uint8_t*> shardPointers_;
  std::array<bool, fec::ReedSolomon::kMaxShards> presence_{};
  Bytes frameBuffer_;
};

}  // namespace quarro::client::video
