// Lets coroutines on any executor wait until a condition holds, woken by notifyAll() from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "quarro/platform/dispatch/Async.hpp"

namespace quarro::platform::dispatch::detail {

class AsyncCondition {
 public:
  // Returns when `holds()` is true; `holds` runs under the condition's lock, so it must be quick and must not
  // call back into this object. Throws operation_aborted when the awaiting task is cancelled first.
  Async<void> waitUntil(std::function<bool()> holds);
  // Wakes every current waiter so it checks its condition again. Any thread.
  void notifyAll();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<boost::asio::steady_timer>> waiters_;
};

}  // namespace quarro::platform::dispatch::detail
