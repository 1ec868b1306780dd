// Waiters park on a never-expiring timer of their own executor; a notification moves its expiry into the
// past.
#include "AsyncCondition.hpp"

#include <algorithm>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "GuardedExecutor.hpp"

namespace quarro::platform::dispatch::detail {

namespace asio = boost::asio;
using Timer = asio::steady_timer;

Async<void> AsyncCondition::waitUntil(std::function<bool()> holds) {
  // Parked on the unguarded executor: a notification must reach the timer even when the waiter's owner is
  // gone.
  auto executor = unguarded(co_await asio::this_coro::executor);
  for (;;) {
    auto timer = std::make_shared<Timer>(executor, Timer::time_point::max());
    {
      std::lock_guard lock(mutex_);
      if (holds()) co_return;
      waiters_.push_back(timer);
    }
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    bool notified = timer->expiry() != Timer::time_point::max();
    {
      std::lock_guard lock(mutex_);
      std::erase(waiters_, timer);
      if (holds()) co_return;
    }
    if (!notified && ec == asio::error::operation_aborted) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
}

void AsyncCondition::notifyAll() {
  std::vector<std::shared_ptr<Timer>> woken;
  {
    std::lock_guard lock(mutex_);
    woken = waiters_;
  }
  // A timer is touched only on its own executor; an expiry in the past also covers a wait not yet started.
  for (auto& timer : woken) {
    asio::post(timer->get_executor(), [timer] { timer->expires_at(Timer::time_point::min()); });
  }
}

}  // namespace quarro::platform::dispatch::detail
