// The real clock behind Clock::system(): steady_clock time and Asio timers.
#pragma once

#include "quarro/platform/dispatch/Clock.hpp"

namespace quarro::platform::dispatch::detail {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  Async<void> sleepUntil(TimePoint deadline) override;
};

}  // namespace quarro::platform::dispatch::detail
