// Named notifications posted from any thread and delivered to their observers on the main executor.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/foundation/Notification.hpp"
#include "quarro/platform/foundation/ObserverToken.hpp"

namespace quarro::platform::foundation {

class NotificationCenter {
 public:
  // Delivers on `main`, which must outlive the centre.
  explicit NotificationCenter(dispatch::MainExecutor& main);
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's default centre, delivering on MainExecutor::shared().
  static NotificationCenter& defaultCenter();

  // Registers `handler` for notifications called `name` (empty: every name). Any thread.
  ObserverToken addObserver(std::string name, std::function<void(const Notification&)> handler);
  // Unregisters; once this returns on the main thread the handler is not called again. Any thread.
  void removeObserver(ObserverToken token);

  // Delivers to every observer of `name`: at once when called on the main thread, otherwise queued to
  // the main executor in posting order. Any thread; never waits for the main thread.
  void post(std::string name, std::any payload = {});

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::foundation
