/*
 * Detects a stalled main loop by posting a turn to it and timing how long that turn stays unrun,
 * on a thread that start() opens and stop() joins.
 */
#include "shell/HangWatch.hpp"

#include <utility>

namespace quarro::app {

HangWatch::HangWatch(Post post, OnHang onHang) : post_(std::move(post)), onHang_(std::move(onHang)) {}

HangWatch::~HangWatch() {
  stop();
}

void HangWatch::look(TimePoint now) {
  std::unique_lock lock(state_->mutex);
  if (!state_->waitingSince) {
    state_->waitingSince = now;
    state_->reported = false;
    // Released first: a post_ that ran the turn at once would lock the same mutex again.
    lock.unlock();
    // The turn holds the state weakly: a watch gone before the loop ran it leaves nothing to mark.
    post_([weak = std::weak_ptr<State>(state_)] {
      if (auto state = weak.lock()) {
        std::lock_guard turned(state->mutex);
        state->waitingSince.reset();
      }
    });
    return;
  }
  auto waited = now - *state_->waitingSince;
  // Looks at 5, 6 and 7 seconds give one report, as `reported` is cleared only when a new turn is
  // queued.
  if (state_->reported || waited < threshold) return;
  state_->reported = true;
  lock.unlock();
  onHang_(std::chrono::duration_cast<std::chrono::seconds>(waited));
}

void HangWatch::start() {
  std::lock_guard lock(threadMutex_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] {
    std::unique_lock lock(threadMutex_);
    while (!stopping_) {
      lock.unlock();
      look(std::chrono::steady_clock::now());
      lock.lock();
      wake_.wait_for(lock, lookInterval, [this] { return stopping_; });
    }
  });
}

void HangWatch::stop() {
  {
    std::lock_guard lock(threadMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A stop() called from onHang_ runs on this very thread, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace quarro::app
