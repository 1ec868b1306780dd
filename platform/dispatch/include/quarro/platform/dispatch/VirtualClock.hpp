// A clock for tests: time stands still until the test advances it, and sleepers wake in deadline order.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "quarro/platform/dispatch/Clock.hpp"

namespace quarro::platform::dispatch {

class VirtualClock final : public Clock {
 public:
  // `settle` runs after each wake-up so woken tasks can go on and sleep again before time moves on;
  // typically [&] { executor.poll(); }. Wall time starts at `wallStart`.
  explicit VirtualClock(
      std::function<void()> settle = {},
      std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::time_point{
          std::chrono::seconds{1'767'225'600}});  // 2026-01-01T00:00:00Z
  ~VirtualClock() override;

  TimePoint now() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  Async<void> sleepUntil(TimePoint deadline) override;

  // Moves time forward by `by`, stopping at each sleeper's deadline in order to wake it and settle.
  // Call it on the thread that runs the sleepers' executor.
  void advance(Duration by);
  // Same, up to an absolute time point (a point in the past does nothing).
  void advanceTo(TimePoint target);
  // Wakes sleepers that are already due (deadline <= now) and settles.
  void settle();

  // Tasks sleeping right now.
  std::size_t sleepers() const;
  // The earliest deadline of a sleeping task.
  std::optional<TimePoint> nextDeadline() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::dispatch
