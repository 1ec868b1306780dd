// Real and virtual clocks, and the auto-connecting repeating timer built on them.
#include "quarro/platform/ui/Clock.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quarro/platform/ui/Publisher.hpp"

namespace quarro::platform::ui {

// Both clocks schedule single waits whose handle owns the callback, so dropping the handle cancels
// it. TimerPublisher builds repetition from these waits: each tick schedules the next and stores
// its handle in State::pending. Subscriptions own the receivers and State refers to them weakly,
// so expired entries tell the timer when to stop. Neither subscriptions nor the tick keep State
// alive, so ticks end once it is gone.
TimePoint RealClock::now() const {
  return std::chrono::system_clock::now();
}

Clock::Handle RealClock::schedule(Duration delay, std::function<void()> fire) {
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
  std::weak_ptr<boost::asio::steady_timer> weak = timer;
  timer->async_wait([weak, fire = std::move(fire)](boost::system::error_code ec) {
    // Cancelling cannot recall a completion already queued without an error, so the weak lock also
    // checks that the handle is still held.
    if (!ec && weak.lock()) fire();
  });
  // Dropping the handle cancels the wait.
  return std::shared_ptr<void>(timer.get(), [timer](void*) mutable { timer->cancel(); });
}

struct VirtualClock::Entry {
  std::function<void()> fire;
};

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

Clock::Handle VirtualClock::schedule(Duration delay, std::function<void()> fire) {
  auto entry = std::make_shared<Entry>(Entry{std::move(fire)});
  due_.emplace(now_ + std::chrono::duration_cast<TimePoint::duration>(delay), entry);
  return entry;
}

void VirtualClock::advance(Duration by) {
  auto end = now_ + std::chrono::duration_cast<TimePoint::duration>(by);
  while (!due_.empty() && due_.begin()->first <= end) {
    auto it = due_.begin();
    // Time steps to each entry before it fires, so a callback that reschedules counts from its own
    // due time: advancing a one-second repeating timer by 3.5 seconds ticks at 1, 2 and 3, then
    // ends at 3.5.
    now_ = std::max(now_, it->first);
    auto entry = it->second.lock();
    due_.erase(it);
    if (entry) entry->fire();
  }
  now_ = end;
}

struct TimerPublisher::State {
  std::vector<std::weak_ptr<std::function<void(const std::any&)>>> receivers;
  Clock::Handle pending;
  Clock* clock = nullptr;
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

void TimerPublisher::arm(Clock& clock) {
  std::weak_ptr<State> weak = state_;
  auto interval = interval_;
  Clock* c = &clock;
  // Re-arms itself after each tick; stops once nobody listens.
  auto self = std::make_shared<std::function<void()>>();
  *self = [weak, interval, c, selfWeak = std::weak_ptr<std::function<void()>>(self)] {
    auto state = weak.lock();
    if (!state) return;
    std::erase_if(state->receivers, [](auto& w) { return w.expired(); });
    // A receiver that drops its own subscription while running is still locked by the delivery
    // loop, so that release does not see the list empty; the next tick ends the timer here.
    if (state->receivers.empty()) {
      state->pending.reset();
      return;
    }
    // The function captures itself weakly to avoid an ownership cycle; the scheduled callback
    // carries the strong reference.
    auto keep = selfWeak.lock();
    state->pending = c->schedule(interval, [keep] { (*keep)(); });
    auto now = c->now();
    auto copy = state->receivers;
    for (auto& w : copy)
      if (auto r = w.lock()) (*r)(std::any(now));
  };
  state_->clock = c;
  auto first = self;
  state_->pending = c->schedule(interval, [first] { (*first)(); });
}

Subscription TimerPublisher::subscribe(Clock& clock, std::function<void(const std::any&)> receive) {
  auto holder = std::make_shared<std::function<void(const std::any&)>>(std::move(receive));
  std::erase_if(state_->receivers, [](auto& w) { return w.expired(); });
  bool start = state_->receivers.empty();
  state_->receivers.push_back(holder);
  if (start) arm(clock);
  std::weak_ptr<State> weak = state_;
  // When the last subscription goes, the pending tick is dropped and the timer stops.
  return std::shared_ptr<void>(holder.get(), [holder, weak](void*) mutable {
    // Released first, so that its weak reference has expired by the time the list is pruned.
    holder.reset();
    if (auto state = weak.lock()) {
      std::erase_if(state->receivers, [](auto& w) { return w.expired(); });
      if (state->receivers.empty()) state->pending.reset();
    }
  });
}

}  // namespace quarro::platform::ui
