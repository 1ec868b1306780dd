// A labelled queue that runs work items side by side on a small pool of threads of its own; results go back
// to the caller's executor (normally the main executor), so blocking work never runs on the main thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include "quarro/platform/dispatch/Async.hpp"

namespace quarro::platform::dispatch {

class ConcurrentQueue {
 public:
  // Starts `threads` worker threads (at least one) named after the end of `label`.
  explicit ConcurrentQueue(std::string label, std::size_t threads = defaultThreadCount());
  // Runs what was already submitted, then ends the threads. Must not be called from one of them.
  ~ConcurrentQueue();
  ConcurrentQueue(const ConcurrentQueue&) = delete;
  ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

  // Half the processors, between 2 and 4: enough for blocking calls, small enough to share the machine.
  static std::size_t defaultThreadCount() noexcept;

  const std::string& label() const noexcept;
  std::size_t threadCount() const noexcept;

  // Queues `work` and returns at once. Any thread. An exception thrown by `work` is caught and reported on
  // standard error.
  void async(std::move_only_function<void()> work);

  // Runs `work` on the pool, then posts `deliver(result)` to `resultExecutor`. `work` reports failures as
  // values; one that throws anyway is reported like async()'s and `deliver` is not called.
  template <class F, class D>
  requires std::invocable<F&>
  void async(F work, boost::asio::any_io_executor resultExecutor, D deliver) {
    async([work = std::move(work), resultExecutor = std::move(resultExecutor),
           deliver = std::move(deliver)]() mutable {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work();
        boost::asio::post(resultExecutor, std::move(deliver));
      } else {
        boost::asio::post(resultExecutor, [deliver = std::move(deliver), result = work()]() mutable {
          deliver(std::move(result));
        });
      }
    });
  }

  // Runs `work` on the pool and resumes the awaiting coroutine on its own executor with the result; an
  // exception thrown by `work` is rethrown there. When the awaiting task is cancelled it resumes at once with
  // the cancellation error; `work` still runs to its end and its result is dropped.
  template <class F, class R = std::invoke_result_t<F&>>
  requires std::invocable<F&> Async<R> run(F work) {
    auto slot = std::make_shared<ResultSlot<R>>();
    // Named first: g++ 12 can mishandle a temporary that lives across a co_await.
    std::move_only_function<void()> job = [slot, work = std::move(work)]() mutable { slot->fill(work); };
    co_await runErased(std::move(job));
    co_return slot->take();
  }

  // True when called from work this queue is running.
  bool isCurrent() const noexcept;
  // Executor of the pool, for Asio handlers that may run on any of its threads.
  boost::asio::any_io_executor executor() const noexcept;

  struct State;

 private:
  template <class R>
  struct ResultSlot {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;

    template <class F>
    void fill(F& work) {
      try {
        if constexpr (std::is_void_v<R>) {
          work();
          value.emplace(true);
        } else {
          value.emplace(work());
        }
      } catch (...) {
        error = std::current_exception();
      }
    }
    R take() {
      if (error) std::rethrow_exception(error);
      if constexpr (!std::is_void_v<R>) return std::move(*value);
    }
  };

  // Runs `work` (which does not throw) on the pool and completes on the awaiting coroutine's executor.
  Async<void> runErased(std::move_only_function<void()> work);

  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::dispatch
