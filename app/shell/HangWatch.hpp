// Watches the main loop for hangs: a turn is queued on the loop and, when it has not run after the
// threshold, the loop is hung; that hang is reported once. A new turn is queued only after the last one ran,
// so an idle loop wakes about once a second and a busy one is not flooded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quarro::app {

class HangWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Queues work on the main loop; any thread.
  using Post = std::function<void(std::function<void()>)>;
  // Hears of a hang, on the watch's thread, with how long the loop had not turned.
  using OnHang = std::function<void(std::chrono::seconds waited)>;

  static constexpr std::chrono::seconds threshold{5};
  static constexpr std::chrono::seconds lookInterval{1};

  HangWatch(Post post, OnHang onHang);
  ~HangWatch();
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

  // One look at `now`: queues a turn when none is waiting, and reports the waiting one once it is older than
  // the threshold.
  void look(TimePoint now);

  // Looks every second on a thread of its own until stop().
  void start();
  void stop();

 private:
  struct State {
    std::mutex mutex;
    std::optional<TimePoint> waitingSince;  // when the turn not yet run was queued
    bool reported = false;                  // this wait was reported
  };

  Post post_;
  OnHang onHang_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::mutex threadMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quarro::app
