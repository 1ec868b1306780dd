// Decode units on their way from the core's receive thread to the decoder's serial queue. A decoder that
// falls behind must not make the picture later and the memory larger without end: once more than `bound`
// units wait, the waiting ones are given up up to the newest key frame among them; without one, all of them
// go, every later unit up to the next key frame goes too, and the host is asked for a key frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "quarro/client/Bytes.hpp"

namespace quarro::bridge {

class VideoUnitQueue {
 public:
  struct Unit {
    client::Bytes data;
    int frameType = 0;  // 1 key frame
    unsigned frameNumber = 0;
    unsigned long long ptsUs = 0;
    int codec = 0;
  };

  struct Sink {
    // Runs work one item at a time, in order: the decoder's queue.
    std::function<void(std::function<void()>)> post;
    // On posted work: one unit for the decoder.
    std::function<void(Unit&)> deliver;
    // On posted work, before the next unit: how many units were given up since the last report.
    std::function<void(int count)> dropped;
    // On the pushing thread, without the queue's lock: a key frame is wanted.
    std::function<void()> requestKeyFrame;
  };

  // Half a second of pictures at `fps` (30 at 60 frames a second), at least 4.
  static std::size_t boundForRate(int fps);

  explicit VideoUnitQueue(Sink sink, std::size_t bound = boundForRate(60));
  VideoUnitQueue(const VideoUnitQueue&) = delete;
  VideoUnitQueue& operator=(const VideoUnitQueue&) = delete;

  // A new session of the core: its own bound, and no wait for a key frame the last one asked for.
  void startSession(std::size_t bound);
  // Any thread; the core's receive thread.
  void push(Unit unit);

  std::size_t waiting() const;
  std::uint64_t droppedTotal() const;
  std::uint64_t keyFrameRequests() const;
  bool awaitingKeyFrame() const;

 private:
  bool isKey(const Unit& unit) const { return unit.frameType == 1; }
  void drain();

  Sink sink_;
  mutable std::mutex mutex_;
  std::deque<Unit> pending_;
  std::size_t bound_;
  bool draining_ = false;
  bool awaitingKey_ = false;
  std::size_t droppedWhileAwaiting_ = 0;
  int unreported_ = 0;
  std::uint64_t droppedTotal_ = 0;
  std::uint64_t keyFrameRequests_ = 0;
};

}  // namespace quarro::bridge
