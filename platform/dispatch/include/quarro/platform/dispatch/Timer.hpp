// A callback that fires once after a delay or repeatedly at an interval on an executor, until invalidated.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch {

class Timer {
 public:
  // An invalid timer that never fires.
  Timer() = default;
  // Calls `tick` every `interval` (first after one interval) on `executor`. `clock` must outlive the timer.
  static Timer repeating(const boost::asio::any_io_executor& executor, Clock& clock, Clock::Duration interval,
                         std::function<void()> tick);
  // Calls `fire` once after `delay` on `executor`.
  static Timer once(const boost::asio::any_io_executor& executor, Clock& clock, Clock::Duration delay,
                    std::function<void()> fire);

  Timer(Timer&& other) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  // Invalidates.
  ~Timer();

  // Stops the timer; a tick not yet run does not run. Call on the timer's executor.
  void invalidate();
  // True until invalidated or (for a one-shot timer) fired.
  bool isValid() const noexcept;

 private:
  explicit Timer(Task task) : task_(std::move(task)) {}
  Task task_;
  std::shared_ptr<std::atomic<bool>> valid_;
};

}  // namespace quarro::platform::dispatch
