// The time source of a view host: wall time with real timers, or virtual time that tests advance.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace quarro::platform::ui {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Runs `fire` once after `delay` on the main thread; destroying the handle cancels it.
  using Handle = std::shared_ptr<void>;
  virtual Handle schedule(Duration delay, std::function<void()> fire) = 0;
};

// Timers on the main io_context, in wall time.
class RealClock final : public Clock {
 public:
  explicit RealClock(boost::asio::io_context& io) : io_(io) {}
  TimePoint now() const override;
  Handle schedule(Duration delay, std::function<void()> fire) override;

 private:
  boost::asio::io_context& io_;
};

// Time that moves only when advanced; due timers fire in order during advance().
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(TimePoint start = TimePoint(std::chrono::hours(24 * 365 * 50)));
  TimePoint now() const override { return now_; }
  Handle schedule(Duration delay, std::function<void()> fire) override;
  void advance(Duration by);

 private:
  struct Entry;
  TimePoint now_;
  std::multimap<TimePoint, std::weak_ptr<Entry>> due_;
};

}  // namespace quarro::platform::ui
