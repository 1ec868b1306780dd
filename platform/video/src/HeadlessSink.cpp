// The recording sink of tests.
#include "quarro/platform/video/HeadlessSink.hpp"

#include <numeric>

namespace quarro::platform::video {

bool HeadlessSink::display(Picture picture) {
  std::lock_guard lock(mutex_);
  // A refused picture leaves the record and the current picture as they were and wakes no waiter.
  if (failNext_ > 0) {
    --failNext_;
    ++refused_;
    return false;
  }
  double sum = 0;
  if (picture.hasPlanes())
    for (int row = 0; row < picture.height; ++row) {
      // Rows start a stride apart but are summed over the width alone, so padding does not change
      // the mean.
      const std::uint8_t* line = picture.planes[0] + static_cast<std::ptrdiff_t>(row) * picture.strides[0];
      sum = std::accumulate(line, line + picture.width, sum);
    }
  const double samples = double(picture.width) * double(picture.height);
  shown_.push_back({picture.width, picture.height, picture.displayWidth(), picture.ptsUs,
                    picture.hasPlanes() && samples > 0 ? sum / samples : 0.0});
  // Moved last, because the record above still reads the picture.
  current_ = std::move(picture);
  changed_.notify_all();
  return true;
}

void HeadlessSink::clear() {
  std::lock_guard lock(mutex_);
  current_.reset();
  ++clears_;
}

void HeadlessSink::failNext(int count) {
  std::lock_guard lock(mutex_);
  // Replaces the refusals still pending, and 0 cancels them.
  failNext_ = count;
}

std::vector<HeadlessSink::Shown> HeadlessSink::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::size_t HeadlessSink::shownCount() const {
  std::lock_guard lock(mutex_);
  return shown_.size();
}

std::optional<Picture> HeadlessSink::current() const {
  std::lock_guard lock(mutex_);
  // The copy shares the planes through its storage, so it stays readable after clear() or a newer
  // picture.
  return current_;
}

int HeadlessSink::clears() const {
  std::lock_guard lock(mutex_);
  return clears_;
}

int HeadlessSink::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

bool HeadlessSink::waitForShown(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns at once when enough pictures are already recorded. The count runs from construction,
  // since clear() leaves the record alone.
  return changed_.wait_for(lock, timeout, [&] { return shown_.size() >= count; });
}

}  // namespace quarro::platform::video
