// The auto-connecting repeating timer: one dispatch timer runs while the publisher has subscribers.
#include "quarro/platform/dispatch/Timer.hpp"
#include "quarro/platform/ui/Publisher.hpp"

namespace quarro::platform::ui {

// Delivers the wall-clock time of each tick to the current subscribers. The state keeps only weak
// references to the receive functions, and the returned Subscription owns them, so letting go of
// it ends delivery. A subscriber that finds the list empty starts the timer on its own scheduler,
// and later ones share that timer whatever scheduler they pass.
struct TimerPublisher::State {
  std::vector<std::weak_ptr<std::function<void(const std::any&)>>> receivers;
  dispatch::Timer timer;

  bool dropExpired() {
    std::erase_if(receivers, [](auto& w) { return w.expired(); });
    return receivers.empty();
  }
};

std::shared_ptr<TimerPublisher> TimerPublisher::every(Duration interval) {
  auto p = std::shared_ptr<TimerPublisher>(new TimerPublisher(interval));
  p->state_ = std::make_shared<State>();
  return p;
}

int TimerPublisher::activeSubscribers() const {
  int n = 0;
  for (auto& r : state_->receivers) n += r.expired() ? 0 : 1;
  return n;
}

Subscription TimerPublisher::subscribe(const Scheduler& scheduler,
                                       std::function<void(const std::any&)> receive) {
  auto holder = std::make_shared<std::function<void(const std::any&)>>(std::move(receive));
  bool start = state_->dropExpired();
  state_->receivers.push_back(holder);
  if (start) {
    std::weak_ptr<State> weak = state_;
    auto* clock = &scheduler.clock;
    state_->timer = dispatch::Timer::repeating(scheduler.executor, *clock, interval_, [weak, clock] {
      auto state = weak.lock();
      if (!state) return;
      // A receiver may drop the last subscription during its own call; the tick still holds it
      // then, so the timer is stopped here instead.
      if (state->dropExpired()) {
        state->timer.invalidate();
        return;
      }
      auto now = clock->wallNow();
      // A receiver may subscribe or unsubscribe while it runs, which would invalidate a loop over
      // the live list.
      auto copy = state->receivers;
      for (auto& w : copy)
        if (auto r = w.lock()) (*r)(std::any(now));
    });
  }
  std::weak_ptr<State> weak = state_;
  // When the last subscription goes, the timer stops.
  return std::shared_ptr<void>(holder.get(), [holder, weak](void*) mutable {
    // Released before dropExpired, which would otherwise count this receiver as alive.
    holder.reset();
    if (auto state = weak.lock(); state && state->dropExpired()) state->timer.invalidate();
  });
}

}  // namespace quarro::platform::ui
