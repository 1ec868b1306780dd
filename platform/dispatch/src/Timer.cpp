// Timers are small tasks that sleep on the given clock; a shared flag stops a tick whose wake-up is already
// queued.
#include "quarro/platform/dispatch/Timer.hpp"

#include <atomic>
#include <memory>

namespace quarro::platform::dispatch {

namespace {

// Runs a callback after a clock sleep, either once or at a steady interval. Each factory spawns a
// coroutine and shares an atomic flag with the Timer it returns; the coroutine tests the flag
// between waking and calling back. Invalidating clears the flag and cancels the task, which ends a
// parked sleep as well. The clock is held by reference, so it must outlive the task.
Async<void> tickEvery(Clock& clock, Clock::Duration interval, std::function<void()> tick,
                      std::shared_ptr<std::atomic<bool>> valid) {
  auto next = clock.now() + interval;
  for (;;) {
    co_await clock.sleepUntil(next);
    if (!valid->load()) co_return;
    tick();
    // Counted from the previous deadline, so small delays do not add up: with a 10s interval, a
    // tick due at 10 that ends at 12 is followed by one at 20, but one that ends at 25 by one at
    // 35.
    next += interval;
    // A late tick does not fire the missed ones in a burst.
    if (auto now = clock.now(); next <= now) next = now + interval;
  }
}

Async<void> fireOnce(Clock& clock, Clock::Duration delay, std::function<void()> fire,
                     std::shared_ptr<std::atomic<bool>> valid) {
  co_await clock.sleepFor(delay);
  // Tests and clears in one step, so isValid() is already false while the callback runs.
  if (!valid->exchange(false)) co_return;
  fire();
}

}  // namespace

Timer Timer::repeating(const boost::asio::any_io_executor& executor, Clock& clock, Clock::Duration interval,
                       std::function<void()> tick) {
  auto valid = std::make_shared<std::atomic<bool>>(true);
  Timer timer(spawn(executor, tickEvery(clock, interval, std::move(tick), valid)));
  timer.valid_ = std::move(valid);
  return timer;
}

Timer Timer::once(const boost::asio::any_io_executor& executor, Clock& clock, Clock::Duration delay,
                  std::function<void()> fire) {
  auto valid = std::make_shared<std::atomic<bool>>(true);
  Timer timer(spawn(executor, fireOnce(clock, delay, std::move(fire), valid)));
  timer.valid_ = std::move(valid);
  return timer;
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // The old timer must end before its fields are replaced, or its task would go on with no
    // handle to stop it.
    invalidate();
    task_ = std::move(other.task_);
    valid_ = std::move(other.valid_);
  }
  return *this;
}

Timer::~Timer() {
  invalidate();
}

void Timer::invalidate() {
  // The flag is null after a move. It is cleared before cancelling because the cancellation
  // travels through the executor, and a queued tick may run first.
  if (valid_) valid_->store(false);
  task_.cancel();
}

bool Timer::isValid() const noexcept {
  // A tick that throws ends the task but leaves the flag set, hence the last test.
  return valid_ && valid_->load() && !task_.isFinished();
}

}  // namespace quarro::platform::dispatch
