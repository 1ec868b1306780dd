// Child tasks that run side by side and are awaited and cancelled together.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch {

class TaskGroup {
 public:
  // Children run on `executor`.
  explicit TaskGroup(boost::asio::any_io_executor executor);
  // Cancels the children still running; they end on their own afterwards.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts a child; after cancelAll() it starts already cancelled.
  Task spawn(Async<void> child);
  template <class F>
  requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Async<void>> Task spawn(F makeChild) {
    auto keep = [](F f) -> Async<void> { co_await f(); };
    return spawn(keep(std::move(makeChild)));
  }

  // Cancels every child, running or spawned later.
  void cancelAll();
  bool isCancelled() const noexcept;
  // Children that have not finished yet.
  std::size_t running() const noexcept;

  // Completes when every child has finished. If the awaiting task is cancelled, all children are
  // cancelled, awaited, and then the cancellation error is thrown.
  Async<void> waitForAll();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::dispatch
