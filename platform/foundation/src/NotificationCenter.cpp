// Observers are kept in registration order; a delivery checks that its observer is still registered as it
// runs.
#include "quarro/platform/foundation/NotificationCenter.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

namespace quarro::platform::foundation {

namespace {

// Shared by the center's map and by deliveries under way, so an observer can outlive its removal.
// `registered` is atomic because deliver reads it without the center's lock.
struct Observer {
  std::string name;  // empty: every notification
  std::function<void(const Notification&)> handler;
  std::atomic<bool> registered{true};
};

// Must run without the center's mutex held, so that a handler may add, remove or post. The flag is
// read just before each call, so an observer removed by an earlier handler in the same round is
// skipped.
void deliver(const std::vector<std::shared_ptr<Observer>>& observers, const Notification& notification) {
  for (const auto& observer : observers) {
    if (!observer->registered.load()) continue;
    // One failing observer must not keep the others from hearing the notification.
    try {
      observer->handler(notification);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "observer of %s threw: %s\n", notification.name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "observer of %s threw\n", notification.name.c_str());
    }
  }
}

}  // namespace

struct NotificationCenter::State {
  explicit State(dispatch::MainExecutor& executor) : main(executor) {}

  // Held by reference, so the executor must outlive this state.
  dispatch::MainExecutor& main;
  std::mutex mutex;
  // Guarded by `mutex`, as is nextId. Ids only grow, so walking the map in key order gives
  // registration order.
  std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
  std::uint64_t nextId = 1;
};

NotificationCenter::NotificationCenter(dispatch::MainExecutor& main)
    : state_(std::make_shared<State>(main)) {}

NotificationCenter::~NotificationCenter() {
  std::lock_guard lock(state_->mutex);
  // Queued deliveries hold their own pointers to the observers. Clearing the flags makes those
  // that have not yet reached a handler skip it.
  for (auto& [id, observer] : state_->observers) observer->registered.store(false);
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center(dispatch::MainExecutor::shared());
  return center;
}

ObserverToken NotificationCenter::addObserver(std::string name,
                                              std::function<void(const Notification&)> handler) {
  auto observer = std::make_shared<Observer>();
  observer->name = std::move(name);
  observer->handler = std::move(handler);
  std::lock_guard lock(state_->mutex);
  ObserverToken token{state_->nextId++};
  state_->observers.emplace(token.id, std::move(observer));
  return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->observers.find(token.id);
  // An unknown or already removed token is ignored, so removing twice does no harm.
  if (it == state_->observers.end()) return;
  // Erasing alone would not be enough, since a post may already have copied the pointer. A handler
  // that is already running is not waited for.
  it->second->registered.store(false);
  state_->observers.erase(it);
}

void NotificationCenter::post(std::string name, std::any payload) {
  // Matches are copied under the lock and called after it is released. The mutex is not recursive,
  // so a handler that called back into the center would otherwise deadlock.
  std::vector<std::shared_ptr<Observer>> matching;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& [id, observer] : state_->observers) {
      if (observer->name.empty() || observer->name == name) matching.push_back(observer);
    }
  }
  if (matching.empty()) return;
  Notification notification{std::move(name), std::move(payload)};
  // On the main thread the handlers have finished when post returns; from another thread they run
  // later.
  if (state_->main.isCurrentThread()) {
    deliver(matching, notification);
    return;
  }
  // The receivers are fixed now: an observer added before the queued delivery runs does not hear
  // this notification.
  state_->main.post([matching = std::move(matching), notification = std::move(notification)] {
    deliver(matching, notification);
  });
}

}  // namespace quarro::platform::foundation
