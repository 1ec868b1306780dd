// Cancellation and deadlines over one process-wide condition variable.
#include "support/Context.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quarro::cli {

namespace {

// Waits of all contexts sleep on one mutex and one condition variable, so a notify wakes them all
// and each checks its own condition again. Copies and children of a context share one cancelled
// flag, while each holds its own deadline.
std::mutex& waitMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& waitCondition() {
  static std::condition_variable cv;
  return cv;
}

}  // namespace

struct Context::State {
  std::atomic<bool> cancelled{false};
};

Error cancelledError() {
  return Error("context canceled", ErrorKind::cancelled);
}
Error deadlineError() {
  return Error("context deadline exceeded", ErrorKind::deadlineExceeded);
}

Context Context::background() {
  Context c;
  c.state_ = std::make_shared<State>();
  return c;
}

Context Context::withTimeout(Clock::duration limit) const {
  Context c = *this;
  auto d = Clock::now() + limit;
  // With 5 s left, a limit of 30 s changes nothing and a limit of 2 s shortens the child to 2 s.
  if (!c.deadline_ || d < *c.deadline_) c.deadline_ = d;
  return c;
}

void Context::cancel() const {
  // Set before the notify, so that a woken waiter finds it true.
  state_->cancelled = true;
  notify();
}

bool Context::cancelled() const {
  return state_ && state_->cancelled.load();
}

Clock::duration Context::remaining() const {
  if (!deadline_) return std::chrono::hours(24 * 365);
  auto left = *deadline_ - Clock::now();
  return left < Clock::duration::zero() ? Clock::duration::zero() : left;
}

std::optional<Error> Context::done() const {
  if (cancelled()) return cancelledError();
  if (deadline_ && Clock::now() >= *deadline_) return deadlineError();
  return std::nullopt;
}

// Taking the mutex waits out a waiter that has checked its condition but is not yet asleep;
// without this it could miss the wake-up.
void Context::notify() {
  { std::lock_guard lock(waitMutex()); }
  waitCondition().notify_all();
}

// ready() runs with the process-wide mutex held, so it must not call notify() or cancel().
Status Context::waitUntil(const std::function<bool()>& ready) const {
  std::unique_lock lock(waitMutex());
  for (;;) {
    if (ready()) return {};
    if (auto e = done()) return std::unexpected(*e);
    // The cap lets a condition that changes without a notify, such as the clock in sleepFor, still
    // be seen.
    auto step = std::min<Clock::duration>(remaining(), std::chrono::milliseconds(200));
    waitCondition().wait_for(lock, step);
  }
}

Status Context::sleepFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  auto r = waitUntil([&] { return Clock::now() >= until; });
  // If the deadline and the end of the sleep pass in the same step, the sleep counts as complete
  // unless the context was cancelled.
  if (!r && Clock::now() >= until && !cancelled()) return {};
  return r;
}

}  // namespace quarro::cli
