// Decode units on their way from the core's receive thread to the decoder's serial queue. A remote desktop
// must stay live: a unit that waited longer than `bound` (a few frame intervals) is not worth decoding.
// Then the waiting units are given up up to the newest key frame among them that is still within the bound;
// without one, all of them go, every later unit up to the next key frame goes too, and the host is asked for
// a key frame (again while none comes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "quarro/client/Bytes.hpp"
#include "quarro/platform/dispatch/Clock.hpp"

namespace quarro::bridge {

class VideoUnitQueue {
 public:
  using Clock = platform::dispatch::Clock;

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
    // On the pushing thread or the decoder's, without the queue's lock: a key frame is wanted.
    std::function<void()> requestKeyFrame;
  };

  // Two frame intervals at `fps` (33 ms at 60 frames a second; 60 frames a second when `fps` is not
  // positive): a decoder slower than the stream then shows pictures late by little more than that.
  static Clock::Duration boundForRate(int fps);

  explicit VideoUnitQueue(Sink sink, const Clock& clock = Clock::system(),
                          Clock::Duration bound = boundForRate(60));
  VideoUnitQueue(const VideoUnitQueue&) = delete;
  VideoUnitQueue& operator=(const VideoUnitQueue&) = delete;

  // A new session of the core: its own bound, and no wait for a key frame the last one asked for.
  void startSession(Clock::Duration bound);
  // Any thread; the core's receive thread.
  void push(Unit unit);

  std::size_t waiting() const;
  std::uint64_t droppedTotal() const;
  std::uint64_t keyFrameRequests() const;
  bool awaitingKeyFrame() const;

 private:
  struct Waiting {
    Unit unit;
    Clock::TimePoint arrivedAt;
  };

  static bool isKey(const Unit& unit) { return unit.frameType == 1; }
  // With the lock held: gives up what waited past the bound; true when a key frame is to be asked for.
  bool trimLocked(Clock::TimePoint now);
  // With the lock held: counts `count` units as given up.
  void dropLocked(std::size_t count);
  void drain();

  Sink sink_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::deque<Waiting> pending_;
  Clock::Duration bound_;
  bool draining_ = false;
  bool awaitingKey_ = false;
  Clock::TimePoint askedAt_;
  int unreported_ = 0;
  std::uint64_t droppedTotal_ = 0;
  std::uint64_t keyFrameRequests_ = 0;
};

}  // namespace quarro::bridge
