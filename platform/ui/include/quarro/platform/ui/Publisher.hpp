// Sources of values a view can receive while on screen: subjects the code sends into, and timers.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Clock.hpp"

namespace quarro::platform::ui {

// Calendar time, as timers hand it to views.
using TimePoint = std::chrono::system_clock::time_point;
using Duration = dispatch::Clock::Duration;

// Where a window's timers run: its main executor and the clock it reads (virtual in tests).
struct Scheduler {
  boost::asio::any_io_executor executor;
  dispatch::Clock& clock;
};

using Subscription = std::shared_ptr<void>;

// A type-erased value stream; `subscribe` lasts while the returned subscription is held.
class AnyPublisher {
 public:
  virtual ~AnyPublisher() = default;
  virtual Subscription subscribe(const Scheduler& scheduler,
                                 std::function<void(const std::any&)> receive) = 0;
};

// Values sent by code (notifications, model events).
template <class T>
class Subject final : public AnyPublisher {
 public:
  static std::shared_ptr<Subject> make() { return std::shared_ptr<Subject>(new Subject()); }
  void send(const T& value) {
    auto copy = receivers_;
    for (auto& weak : copy)
      if (auto r = weak.lock()) (*r)(std::any(value));
  }
  Subscription subscribe(const Scheduler&, std::function<void(const std::any&)> receive) override {
    auto holder = std::make_shared<std::function<void(const std::any&)>>(std::move(receive));
    std::erase_if(receivers_, [](auto& w) { return w.expired(); });
    receivers_.push_back(holder);
    return holder;
  }

 private:
  Subject() = default;
  std::vector<std::weak_ptr<std::function<void(const std::any&)>>> receivers_;
};

// A repeating timer that runs only while someone is subscribed; each value is the firing time (a TimePoint).
class TimerPublisher final : public AnyPublisher {
 public:
  static std::shared_ptr<TimerPublisher> every(Duration interval);
  Subscription subscribe(const Scheduler& scheduler, std::function<void(const std::any&)> receive) override;
  Duration interval() const { return interval_; }
  int activeSubscribers() const;

 private:
  explicit TimerPublisher(Duration interval) : interval_(interval) {}
  struct State;
  Duration interval_;
  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::ui
