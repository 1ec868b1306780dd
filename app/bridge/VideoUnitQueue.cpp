// The bounded hand-off of decode units to the decoder's queue: one drain task at a time takes the waiting
// units in order, so the count of what waits is exact and a slow decoder only ever sees the newest pictures.
#include "VideoUnitQueue.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace quarro::bridge {

std::size_t VideoUnitQueue::boundForRate(int fps) {
  return static_cast<std::size_t>(std::max(4, fps / 2));
}

VideoUnitQueue::VideoUnitQueue(Sink sink, std::size_t bound)
    : sink_(std::move(sink)), bound_(std::max<std::size_t>(1, bound)) {}

void VideoUnitQueue::startSession(std::size_t bound) {
  std::lock_guard lock(mutex_);
  bound_ = std::max<std::size_t>(1, bound);
  awaitingKey_ = false;
  droppedWhileAwaiting_ = 0;
}

void VideoUnitQueue::push(Unit unit) {
  bool request = false;
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (awaitingKey_ && !isKey(unit)) {
      // Its reference was given up. Should the key frame not come (request or answer lost), ask again
      // after another bound's worth of units.
      ++unreported_;
      ++droppedTotal_;
      request = ++droppedWhileAwaiting_ % bound_ == 0;
    } else {
      awaitingKey_ = false;
      droppedWhileAwaiting_ = 0;
      pending_.push_back(std::move(unit));
      if (pending_.size() > bound_) {
        // Keep the newest key frame and what follows it, unless that key frame is itself the oldest.
        const auto key =
            std::find_if(pending_.rbegin(), pending_.rend(), [this](const Unit& u) { return isKey(u); });
        std::size_t keep = static_cast<std::size_t>(key - pending_.rbegin()) + 1;
        if (key == pending_.rend() || keep == pending_.size()) keep = 0;
        const std::size_t drop = pending_.size() - keep;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
        unreported_ += static_cast<int>(drop);
        droppedTotal_ += drop;
        if (keep == 0) {
          awaitingKey_ = true;
          request = true;
        }
      }
    }
    if (request) ++keyFrameRequests_;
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
    {
      std::lock_guard lock(mutex_);
      dropped = std::exchange(unreported_, 0);
      if (!pending_.empty()) {
        unit.emplace(std::move(pending_.front()));
        pending_.pop_front();
      } else if (dropped == 0) {
        draining_ = false;
        return;
      }
    }
    // A throwing listener loses its unit, never the queue: this task is the only one that drains it.
    try {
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
