// The coroutine type of every asynchronous task, and the helpers a task uses to notice that it was cancelled.
#pragma once

#include <exception>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

namespace quarro::platform::dispatch {

// A coroutine that runs on an Asio executor and yields T; co_await it from another such coroutine.
// Once its task is cancelled, every later co_await in it throws the cancellation error (operation_aborted),
// so a cancelled task stops at its next suspension point; one cancelled before it starts never runs.
// g++ 12 crashes (SIGILL) destroying a not-yet-started coroutine whose body begins with `if (... co_await
// ...)` or `while (... co_await ...)`, which is what happens to it inside a cancelled task: await into a
// variable first.
template <class T = void>
using Async = boost::asio::awaitable<T>;

// `co_await cancellationState` gives the running task's cancellation state, without throwing.
inline constexpr boost::asio::this_coro::cancellation_state_t cancellationState{};

// True when the state says its task was asked to cancel: isCancelled(co_await cancellationState).
bool isCancelled(const boost::asio::cancellation_state& state) noexcept;

// Throws the cancellation error when the awaiting task was asked to cancel (for loops that never suspend).
Async<void> checkCancellation();

// True when the error is a cancellation: operation_aborted from a cancelled wait or I/O.
bool isCancellation(const std::exception_ptr& error) noexcept;

}  // namespace quarro::platform::dispatch
