// Sleeping on a steady_timer of the awaiting task's executor, so cancellation reaches the wait.
#include "SystemClock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quarro::platform::dispatch {

namespace asio = boost::asio;

namespace detail {

Clock::TimePoint SystemClock::now() const {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::wallNow() const {
  return std::chrono::system_clock::now();
}

Async<void> SystemClock::sleepUntil(TimePoint deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace detail

Async<void> Clock::sleepFor(Duration duration) {
  co_await sleepUntil(now() + duration);
}

Clock& Clock::system() {
  static detail::SystemClock clock;
  return clock;
}

}  // namespace quarro::platform::dispatch
