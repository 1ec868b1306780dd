// How an object keeps its tasks and callbacks from running on after it is gone: they take its guard, and a
// task whose owner has ended is never resumed again.
#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch {

class Lifetime;

// A reference to an owner's lifetime that tells whether the owner is still there. Cheap to copy.
class LifetimeGuard {
 public:
  // The guard of `owner`: alive until `owner` ends.
  LifetimeGuard(const Lifetime& owner) noexcept;  // NOLINT(google-explicit-constructor)

  bool alive() const noexcept { return flag_->load(std::memory_order_acquire); }
  friend bool operator==(const LifetimeGuard&, const LifetimeGuard&) = default;

 private:
  std::shared_ptr<const std::atomic<bool>> flag_;
};

// A member of the object whose tasks must not outlive it; it ends when the object is destroyed (or
// earlier, by end()). End it on the executor its tasks run on.
class Lifetime {
 public:
  Lifetime() = default;
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // From now on no task holding this lifetime's guard resumes: at its next resumption it ends instead,
  // its frame destroyed on its executor without running the code after the await.
  void end() noexcept { flag_->store(false, std::memory_order_release); }
  bool alive() const noexcept { return flag_->load(std::memory_order_acquire); }
  LifetimeGuard guard() const noexcept { return LifetimeGuard(*this); }

 private:
  friend class LifetimeGuard;
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(true);
};

inline LifetimeGuard::LifetimeGuard(const Lifetime& owner) noexcept : flag_(owner.flag_) {}

// `executor` for `owner`'s work: what runs through it (a callback posted from another thread, a task's
// resumption) runs only while the owner is alive, and is dropped on the executor's thread afterwards.
boost::asio::any_io_executor guardedExecutor(const boost::asio::any_io_executor& executor,
                                             LifetimeGuard owner);

// Starts `body` on `executor` for `owner`: it runs only while the owner is alive. Once the owner has ended
// the task is not resumed past the await it is in (nor started, if it had not started); it ends as
// cancelled, with its frame freed. Tasks it spawns on `co_await this_coro::executor` hold the guard too.
Task spawn(const boost::asio::any_io_executor& executor, LifetimeGuard owner, Async<void> body);

// Starts the coroutine `makeBody()` returns for `owner`; the callable lives as long as the task.
template <class F>
requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Async<void>> Task
spawn(const boost::asio::any_io_executor& executor, LifetimeGuard owner, F makeBody) {
  auto keep = [](F f) -> Async<void> { co_await f(); };
  return spawn(executor, std::move(owner), keep(std::move(makeBody)));
}

// For a task that awaits the work of two owners (a page reloading the list, then the machines): it runs
// only while both are alive.
Task spawn(const boost::asio::any_io_executor& executor, LifetimeGuard first, LifetimeGuard second,
           Async<void> body);
template <class F>
requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Async<void>> Task
spawn(const boost::asio::any_io_executor& executor, LifetimeGuard first, LifetimeGuard second, F makeBody) {
  auto keep = [](F f) -> Async<void> { co_await f(); };
  return spawn(executor, std::move(first), std::move(second), keep(std::move(makeBody)));
}

}  // namespace quarro::platform::dispatch
