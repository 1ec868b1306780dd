// Children are counted and kept by id so the group can cancel the live ones and wait for the count to reach
// zero.
#include "quarro/platform/dispatch/TaskGroup.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "AsyncCondition.hpp"
#include "SpawnWithCallback.hpp"

namespace quarro::platform::dispatch {

namespace asio = boost::asio;

struct TaskGroup::State {
  explicit State(asio::any_io_executor ex) : executor(std::move(ex)) {}

  asio::any_io_executor executor;
  mutable std::mutex mutex;
  std::map<std::uint64_t, Task> children;
  std::uint64_t nextId = 1;
  std::size_t running = 0;
  bool cancelled = false;
  detail::AsyncCondition allDone;

  void finish(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      children.erase(id);
      --running;
    }
    allDone.notifyAll();
  }
};

TaskGroup::TaskGroup(asio::any_io_executor executor) : state_(std::make_shared<State>(std::move(executor))) {}

TaskGroup::~TaskGroup() {
  cancelAll();
}

Task TaskGroup::spawn(Async<void> child) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextId++;
    ++state_->running;
    state_->children.emplace(id, Task{});
  }
  // Counted down when the task ends, even if it was cancelled before its body started.
  Task task = detail::spawnWithCallback(state_->executor, std::move(child),
                                        [state = state_, id] { state->finish(id); });
  bool cancelled = false;
  {
    std::lock_guard lock(state_->mutex);
    // Filled in only while the child runs: it may already have finished on another thread.
    if (auto it = state_->children.find(id); it != state_->children.end()) it->second = task;
    cancelled = state_->cancelled;
  }
  if (cancelled) task.cancel();
  return task;
}

void TaskGroup::cancelAll() {
  std::vector<Task> live;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    for (auto& [id, task] : state_->children) live.push_back(task);
  }
  for (auto& task : live) task.cancel();
}

bool TaskGroup::isCancelled() const noexcept {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

std::size_t TaskGroup::running() const noexcept {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

Async<void> TaskGroup::waitForAll() {
  auto state = state_;
  auto allEnded = [&] {
    std::lock_guard lock(state->mutex);
    return state->running == 0;
  };
  try {
    co_await state->allDone.waitUntil(allEnded);
    co_return;
  } catch (const boost::system::system_error&) {
    if (!isCancellation(std::current_exception())) throw;
  }
  // The waiter was cancelled: cancel the children and still wait for every one of them before leaving.
  cancelAll();
  co_await asio::this_coro::throw_if_cancelled(false);
  for (;;) {
    try {
      co_await state->allDone.waitUntil(allEnded);
      break;
    } catch (const boost::system::system_error&) {
      if (!isCancellation(std::current_exception())) throw;
    }
  }
  co_await asio::this_coro::throw_if_cancelled(true);
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace quarro::platform::dispatch
