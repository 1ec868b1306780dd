// Runs an operation against a time-out while telling a time-out apart from the caller's cancellation.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quarro/platform/net/Http.hpp"

namespace quarro::platform::net {

template <class T>
boost::asio::awaitable<std::expected<T, NetError>> withDeadline(
    boost::asio::awaitable<std::expected<T, NetError>> operation, std::chrono::milliseconds timeout) {
  namespace asio = boost::asio;
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  // Whichever ends first cancels the other; the timer reports success even when cancelled, so the
  // cancellation state below decides between "the caller gave up" and "time ran out".
  auto result = co_await (std::move(operation) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    co_return std::unexpected(NetError{NetErrorCode::cancelled, "cancelled"});
  if (result.index() == 1)
    co_return std::unexpected(
        NetError{NetErrorCode::timedOut, "timed out after " + std::to_string(timeout.count()) + " ms"});
  co_return std::get<0>(std::move(result));
}

}  // namespace quarro::platform::net
