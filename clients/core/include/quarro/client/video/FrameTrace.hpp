// The moments of a video frame on its way from the host's first datagram to the screen, for measuring that
// way end to end. The receiver and the app's decode and present steps report to one process-wide recorder;
// without one installed (the normal case) a report costs one atomic load.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quarro::client::video {

enum class FrameMoment {
  firstDatagram,  // the frame's first datagram reached the receiver
  assembled,      // all its shards are in and it is rebuilt (FEC included)
  decodeStart,    // the decoder took it
  decoded,        // the decoder gave out its picture
  handed,         // the picture reached the window's sink
  uploadStart,    // the window began uploading it
  uploaded,       // its planes are in the texture
  presented,      // the window's frame with it went to the screen
};

class FrameTraceRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~FrameTraceRecorder() = default;
  // A moment of the frame whose presentation time is `ptsUs`.
  virtual void mark(std::uint64_t ptsUs, FrameMoment moment, Clock::time_point at) = 0;
  // The receiver rebuilt frame `frameNumber` (`ptsUs`), spending `fecTime` on recovery.
  virtual void frame(std::uint32_t frameNumber, std::uint64_t ptsUs, Clock::duration fecTime) = 0;
};

struct FrameTrace {
  // The recorder must outlive every stream that runs while it is installed; nullptr removes it.
  static void install(FrameTraceRecorder* recorder) noexcept {
    slot().store(recorder, std::memory_order_release);
  }
  static FrameTraceRecorder* recorder() noexcept { return slot().load(std::memory_order_acquire); }
  static void mark(std::uint64_t ptsUs, FrameMoment moment) {
    if (auto* r = recorder()) r->mark(ptsUs, moment, FrameTraceRecorder::Clock::now());
  }
  static void mark(std::uint64_t ptsUs, FrameMoment moment, FrameTraceRecorder::Clock::time_point at) {
    if (auto* r = recorder()) r->mark(ptsUs, moment, at);
  }

 private:
  static std::atomic<FrameTraceRecorder*>& slot() noexcept {
    static std::atomic<FrameTraceRecorder*> installed{nullptr};
    return installed;
  }
};

}  // namespace quarro::client::video
