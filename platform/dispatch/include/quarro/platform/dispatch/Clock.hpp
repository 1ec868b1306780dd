// Time as tasks see it: now, the wall clock and sleeping. Injected so tests can run timing logic in virtual
// time.
#pragma once

#include <chrono>

#include "quarro/platform/dispatch/Async.hpp"

namespace quarro::platform::dispatch {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for intervals and deadlines.
  virtual TimePoint now() const = 0;
  // Calendar time (a Date), for timestamps shown or sent.
  virtual std::chrono::system_clock::time_point wallNow() const = 0;
  // Suspends the awaiting task until `deadline`; throws operation_aborted when the task is cancelled.
  virtual Async<void> sleepUntil(TimePoint deadline) = 0;
  // Suspends the awaiting task for `duration` (zero or less still yields once).
  Async<void> sleepFor(Duration duration);

  // The real clock: steady_clock and Asio timers on the awaiting task's executor.
  static Clock& system();
};

}  // namespace quarro::platform::dispatch
