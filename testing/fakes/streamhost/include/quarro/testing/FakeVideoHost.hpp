// A streaming host's video side on 127.0.0.1: waits for the client's pings on its UDP port, then sends
// access units as RTP video datagrams in up to four FEC blocks per frame, dropping the shards it is told to.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace quarro::testing {

class FakeVideoHost {
 public:
  struct Options {
    int shardPayload = 1024;  // fixed for the whole stream, as the client learns it once
    int parityPercent = 20;
    int minParity = 2;
    int maxDataPerBlock = 100;
    int fps = 30;
    std::uint16_t hostLatencyTenthsMs = 15;
  };
  // (frame index, FEC block, shard index within the block)
  using ShardId = std::tuple<std::uint32_t, int, int>;

  FakeVideoHost();
  explicit FakeVideoHost(Options options);
  ~FakeVideoHost();
  FakeVideoHost(const FakeVideoHost&) = delete;
  FakeVideoHost& operator=(const FakeVideoHost&) = delete;

  std::uint16_t start();
  void stop();

  bool waitForPing(std::chrono::milliseconds timeout) const;
  std::vector<std::vector<std::uint8_t>> pings() const;

  // Shards never to send; checked for every frame sent from now on.
  void setDrops(std::set<ShardId> drops);
  // Sends one access unit as the next frame and returns its frame index (0 when no client pinged yet).
  std::uint32_t sendFrame(const std::vector<std::uint8_t>& accessUnit, bool keyFrame);
  std::uint32_t nextFrameIndex() const;
  // Data and parity shard counts the frame of that size gets, per block.
  std::vector<std::pair<int, int>> blockLayout(std::size_t accessUnitBytes) const;
  // Runs on the sending thread just before each frame's first datagram goes out, with the frame index and
  // its RTP timestamp (90 kHz); set it before the first frame.
  using FrameSent = std::function<void(std::uint32_t frameIndex, std::uint32_t rtpTimestamp,
                                       std::chrono::steady_clock::time_point at)>;
  void setOnFrameSent(FrameSent observer);
  // Sends one datagram as is.
  void sendRaw(const std::vector<std::uint8_t>& datagram);

  // Each time `requests()` grows, sends `keyFrame` as a new frame (on a thread of the host's own).
  void answerIdrRequests(std::function<std::size_t()> requests, std::vector<std::uint8_t> keyFrame);
  int keyFramesAnswered() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
