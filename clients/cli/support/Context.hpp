// The run's context: cancellation by a signal and an optional deadline, shared by every request and wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "support/Error.hpp"

namespace quarro::cli {

using Clock = std::chrono::steady_clock;

class Context {
 public:
  // A fresh context that is never cancelled and has no deadline.
  static Context background();

  // A child sharing this context's cancellation, with the earlier of its deadline and now + limit.
  Context withTimeout(Clock::duration limit) const;

  void cancel() const;
  bool cancelled() const;
  bool hasDeadline() const { return deadline_.has_value(); }
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // Time left until the deadline (zero when passed); a large value without a deadline.
  Clock::duration remaining() const;

  // Why the context is done: cancellation first, then the deadline; nullopt while it is live.
  std::optional<Error> done() const;

  // Waits for the duration; gives the context's error when it ends first.
  Status sleepFor(Clock::duration d) const;

  // Waits until ready() holds (checked whenever notify() is called) or the context ends.
  Status waitUntil(const std::function<bool()>& ready) const;

  // Wakes every waiter so that it checks its condition again.
  static void notify();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::optional<Clock::time_point> deadline_;
};

Error cancelledError();
Error deadlineError();

}  // namespace quarro::cli
