// Holds at most one task: starting another cancels the one before (a view's task that restarts when its id
// changes).
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch {

class TaskSlot {
 public:
  explicit TaskSlot(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
  // Cancels the held task (the view went away).
  ~TaskSlot() { cancel(); }
  TaskSlot(const TaskSlot&) = delete;
  TaskSlot& operator=(const TaskSlot&) = delete;

  // Cancels the held task, if any, and starts `body` in its place.
  Task restart(Async<void> body) {
    cancel();
    current_ = spawn(executor_, std::move(body));
    return current_;
  }
  template <class F>
  requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Async<void>> Task
  restart(F makeBody) {
    cancel();
    current_ = spawn(executor_, std::move(makeBody));
    return current_;
  }

  // Cancels the held task and empties the slot.
  void cancel() {
    current_.cancel();
    current_ = Task{};
  }
  // The held task (empty handle when none).
  const Task& current() const noexcept { return current_; }

 private:
  boost::asio::any_io_executor executor_;
  Task current_;
};

}  // namespace quarro::platform::dispatch
