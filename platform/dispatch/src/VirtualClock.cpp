// Sleepers wait on parked timers; advancing time releases them one deadline at a time, in order.
#include "quarro/platform/dispatch/VirtualClock.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "GuardedExecutor.hpp"

namespace quarro::platform::dispatch {

namespace asio = boost::asio;
using ParkedTimer = asio::steady_timer;

namespace {

// Gives coroutines a clock whose time moves only when advanced. A sleep lists its deadline beside
// a timer that would not expire on its own; advancing picks the earliest due entry, sets the time
// to its deadline, releases its timer and calls the settle callback. That callback is where woken
// coroutines get to run, and perhaps sleep again, before the next entry is picked. One mutex
// guards the time and the list, and it is not held while settling, since the woken code takes it
// again.
struct Sleeper {
  Clock::TimePoint deadline;
  std::uint64_t order;  // equal deadlines wake in the order they went to sleep
  std::shared_ptr<ParkedTimer> timer;
};

}  // namespace

struct VirtualClock::State {
  mutable std::mutex mutex;
  // Time starts one hour past the epoch; wallNow() subtracts the same hour, so the two must change
  // together.
  TimePoint now{std::chrono::hours{1}};
  std::chrono::system_clock::time_point wallStart;
  std::vector<Sleeper> sleepers;
  std::uint64_t nextOrder = 0;
  std::function<void()> settle;

  // Releases the earliest sleeper due at or before `limit`, moving time to its deadline.
  bool wakeOne(TimePoint limit) {
    std::shared_ptr<ParkedTimer> timer;
    {
      std::lock_guard lock(mutex);
      auto earliest =
          std::min_element(sleepers.begin(), sleepers.end(), [](const Sleeper& a, const Sleeper& b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
          });
      if (earliest == sleepers.end() || earliest->deadline > limit) return false;
      // The max keeps time from running backwards if the deadline is already behind it.
      now = std::max(now, earliest->deadline);
      timer = earliest->timer;
      sleepers.erase(earliest);
    }
    // Changing the expiry aborts the pending wait, and the minimum value is the mark by which
    // sleepUntil() knows it was released. It is posted because a timer may not be touched from two
    // threads at once.
    asio::post(timer->get_executor(), [timer] { timer->expires_at(ParkedTimer::time_point::min()); });
    return true;
  }

  void runSettle() {
    if (settle) settle();
  }
};

VirtualClock::VirtualClock(std::function<void()> settle, std::chrono::system_clock::time_point wallStart)
    : state_(std::make_shared<State>()) {
  state_->settle = std::move(settle);
  state_->wallStart = wallStart;
}

VirtualClock::~VirtualClock() = default;

Clock::TimePoint VirtualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

std::chrono::system_clock::time_point VirtualClock::wallNow() const {
  std::lock_guard lock(state_->mutex);
  auto elapsed = state_->now - TimePoint{std::chrono::hours{1}};
  return state_->wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
}

Async<void> VirtualClock::sleepUntil(TimePoint deadline) {
  // The frame keeps its own reference, so the state survives a clock destroyed during the sleep.
  auto state = state_;
  auto executor = co_await asio::this_coro::executor;
  // Parked on the unguarded executor: the wake-up must reach it even when the sleeper's owner is gone.
  auto timer = std::make_shared<ParkedTimer>(detail::unguarded(executor), ParkedTimer::time_point::max());
  bool due = false;
  {
    std::lock_guard lock(state->mutex);
    // Decided under the same lock that adds the entry, so an advance cannot slip in between and
    // miss this sleeper.
    due = deadline <= state->now;
    if (!due) state->sleepers.push_back(Sleeper{deadline, state->nextOrder++, timer});
  }
  if (due) {
    // Already due: yield once, as a real timer would.
    co_await asio::post(executor, asio::use_awaitable);
    co_return;
  }
  boost::system::error_code ec;
  // Release and cancellation both abort the wait, so the error is captured instead of thrown and
  // the expiry tells them apart.
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (timer->expiry() == ParkedTimer::time_point::min()) co_return;
  // Not released by the clock: the sleeping task was cancelled.
  {
    std::lock_guard lock(state->mutex);
    // Matched by timer, since deadlines can be equal; erases nothing if an advance has already
    // taken the entry.
    std::erase_if(state->sleepers, [&](const Sleeper& s) { return s.timer == timer; });
  }
  throw boost::system::system_error(ec ? ec : asio::error::operation_aborted);
}

void VirtualClock::advance(Duration by) {
  advanceTo(now() + by);
}

void VirtualClock::advanceTo(TimePoint target) {
  while (state_->wakeOne(target)) state_->runSettle();
  {
    std::lock_guard lock(state_->mutex);
    // Covers the stretch after the last wake-up: with sleepers at +10 and +20, advancing by 25
    // stops at 10, 20 and then 25. A target in the past leaves the time alone.
    state_->now = std::max(state_->now, target);
  }
  state_->runSettle();
}

void VirtualClock::settle() {
  // Moves no time, but calls the settle callback at least once.
  advanceTo(now());
}

std::size_t VirtualClock::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleepers.size();
}

std::optional<Clock::TimePoint> VirtualClock::nextDeadline() const {
  std::lock_guard lock(state_->mutex);
  if (state_->sleepers.empty()) return std::nullopt;
  return std::min_element(state_->sleepers.begin(), state_->sleepers.end(),
                          [](const Sleeper& a, const Sleeper& b) { return a.deadline < b.deadline; })
      ->deadline;
}

}  // namespace quarro::platform::dispatch
