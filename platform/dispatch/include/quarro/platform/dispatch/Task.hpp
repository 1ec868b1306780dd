// A handle to a coroutine spawned on an executor: cancel it (reaching its pending waits and I/O) or await its
// end.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Async.hpp"

namespace quarro::platform::dispatch {

enum class TaskOutcome {
  running,    // not finished yet
  completed,  // the body returned
  cancelled,  // the body ended with the cancellation error
  failed,     // the body ended with any other exception (kept as failureMessage())
};

class Task {
 public:
  // An empty handle: not running, cancel() does nothing.
  Task() = default;

  // Asks the task to stop: its current wait or I/O ends with operation_aborted, later ones too. Any thread.
  void cancel() const;
  // True once cancel() was called on this task (or its group / slot cancelled it).
  bool isCancelled() const noexcept;
  // True once the body has ended, however it ended.
  bool isFinished() const noexcept;
  TaskOutcome outcome() const noexcept;
  // what() of the exception that failed the task; empty otherwise.
  std::string failureMessage() const;
  // Completes when the task has ended. Cancelling the awaiting task does not cancel this one.
  Async<TaskOutcome> join() const;
  // True when this handle refers to a task.
  explicit operator bool() const noexcept { return state_ != nullptr; }

  struct State;
  // Used by the spawning functions.
  static Task fromState(std::shared_ptr<State> state) { return Task(std::move(state)); }

 private:
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts `body` on `executor`. Dropping the handle leaves the task running; nothing it throws escapes.
Task spawn(const boost::asio::any_io_executor& executor, Async<void> body);

// Starts the coroutine that `makeBody()` returns; the callable (and what it captured) lives as long as the
// task.
template <class F>
requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Async<void>> Task
spawn(const boost::asio::any_io_executor& executor, F makeBody) {
  auto keep = [](F f) -> Async<void> { co_await f(); };
  return spawn(executor, keep(std::move(makeBody)));
}

}  // namespace quarro::platform::dispatch
