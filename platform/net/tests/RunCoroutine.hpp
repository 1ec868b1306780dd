// Runs one coroutine to completion on a test's io_context.
#pragma once

#include <exception>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace quarro::platform::net::test {

// T can't be void, because the completion handler takes a value; a coroutine's exception is
// rethrown to the caller.
template <class T>
T runCoroutine(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) result.emplace(std::move(value));
  });
  // An earlier run() leaves the context stopped, and without restart() the next run() would return
  // at once.
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace quarro::platform::net::test
