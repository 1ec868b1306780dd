// A picture sink for tests: records every picture shown, keeps the last one, and fails on request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "quarro/platform/video/PictureSink.hpp"

namespace quarro::platform::video {

class HeadlessSink final : public PictureSink {
 public:
  struct Shown {
    int width = 0;
    int height = 0;
    double displayWidth = 0;
    std::int64_t ptsUs = 0;
    double lumaMean = 0;  // average of the Y plane, to tell a real picture from a blank one
  };

  bool display(Picture picture) override;
  void clear() override;

  // The next `count` pictures are refused, as a display that broke would refuse them.
  void failNext(int count = 1);

  std::vector<Shown> shown() const;
  std::size_t shownCount() const;
  // The picture on screen now; none after clear() or before the first.
  std::optional<Picture> current() const;
  int clears() const;
  int refused() const;
  // Waits (on a condition, not by sleeping in steps) until `count` pictures were shown.
  bool waitForShown(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Shown> shown_;
  std::optional<Picture> current_;
  int failNext_ = 0;
  int clears_ = 0;
  int refused_ = 0;
};

}  // namespace quarro::platform::video
