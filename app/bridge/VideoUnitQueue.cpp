// The bounded hand-off of decode units to the decoder's queue: one drain task at a time takes the waiting
// units in order, so what waits is known exactly, and a slow decoder only ever sees recent pictures.
#include "VideoUnitQueue.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace quarro::bridge {
namespace {

// A key frame asked for and not come (request or answer lost) is asked for again after this many bounds.
constexpr int kAskAgainAfterBounds = 4;

}  // namespace

VideoUnitQueue::Clock::Duration VideoUnitQueue::boundForRate(int fps) {
  const int rate = fps > 0 ? fps : 60;
  return std::chrono::duration_cast<Clock::Duration>(std::chrono::microseconds(2'000'000 / rate));
}

VideoUnitQueue::VideoUnitQueue(Sink sink, const Clock& clock, Clock::Duration bound)
    : sink_(std::move(sink)), clock_(clock), bound_(std::max(bound, Clock::Duration(1))) {}

void VideoUnitQueue::startSession(Clock::Duration bound) {
  std::lock_guard lock(mutex_);
  bound_ = std::max(bound, Clock::Duration(1));
  awaitingKey_ = false;
}

void VideoUnitQueue::dropLocked(std::size_t count) {
  unreported_ += static_cast<int>(count);
  droppedTotal_ += count;
}

bool VideoUnitQueue::trimLocked(Clock::TimePoint now) {
  if (pending_.empty() || now - pending_.front().arrivedAt <= bound_) return false;
  // The newest key frame still within the bound and what follows it are kept.
  const auto key = std::find_if(pending_.rbegin(), pending_.rend(), [&](const Waiting& w) {
    return isKey(w.unit) && now - w.arrivedAt <= bound_;
  });
  const std::size_t keep = key == pending_.rend() ? 0 : static_cast<std::size_t>(key - pending_.rbegin()) + 1;
  const std::size_t drop = pending_.size() - keep;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
  dropLocked(drop);
  if (keep > 0) return false;
  awaitingKey_ = true;
  askedAt_ = now;
  ++keyFrameRequests_;
  return true;
}

void VideoUnitQueue::push(Unit unit) {
  bool request = false;
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    if (awaitingKey_ && !isKey(unit)) {
      // Its reference was given up.
      dropLocked(1);
      if (now - askedAt_ >= kAskAgainAfterBounds * bound_) {
        askedAt_ = now;
        ++keyFrameRequests_;
        request = true;
      }
    } else {
      awaitingKey_ = false;
      pending_.push_back({std::move(unit), now});
      request = trimLocked(now);
    }
    if (!draining_ && (!pending_.empty() || unreported_ > 0)) {
      draining_ = true;
      post = true;
    }
  }
  if (request && sink_.requestKeyFrame) sink_.requestKeyFrame();
  if (post) sink_.post([this] { drain(); });
}

void VideoUnitQueue::drain() {
  for (;;) {
    std::optional<Unit> unit;
    int dropped = 0;
    bool request = false;
    {
      std::lock_guard lock(mutex_);
      // The decoder may have spent longer on the last unit than the bound: what waited meanwhile is late.
      request = trimLocked(clock_.now());
      dropped = std::exchange(unreported_, 0);
      if (!pending_.empty()) {
        unit.emplace(std::move(pending_.front().unit));
        pending_.pop_front();
      } else if (dropped == 0) {
        draining_ = false;
        return;
      }
    }
    // A throwing listener loses its unit, never the queue: this task is the only one that drains it.
    try {
      if (request && sink_.requestKeyFrame) sink_.requestKeyFrame();
      if (dropped > 0 && sink_.dropped) sink_.dropped(dropped);
      if (unit && sink_.deliver) sink_.deliver(*unit);
    } catch (...) {
    }
  }
}

std::size_t VideoUnitQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::uint64_t VideoUnitQueue::droppedTotal() const {
  std::lock_guard lock(mutex_);
  return droppedTotal_;
}

std::uint64_t VideoUnitQueue::keyFrameRequests() const {
  std::lock_guard lock(mutex_);
  return keyFrameRequests_;
}

bool VideoUnitQueue::awaitingKeyFrame() const {
  std::lock_guard lock(mutex_);
  return awaitingKey_;
}

}  // namespace quarro::bridge
