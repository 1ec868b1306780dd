// Runs tasks on a main executor of the test's own until they end, bounded in real time because the fakes
// answer over real sockets. A harness derives from it, so the executor is made before anything that posts to
// it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::app::testing_support {

class MainLoopDriver {
 public:
  // Runs a task until it ends and gives its result; a task that does not end fails the test. The result lives
  // in shared storage, so a task still running when the test gives up writes nothing that is gone.
  template <class T>
  T run(platform::dispatch::Async<T> op) {
    auto out = std::make_shared<std::optional<T>>();
    auto task = platform::dispatch::spawn(
        main.executor(), [out, op = std::move(op)]() mutable -> platform::dispatch::Async<void> {
          out->emplace(co_await std::move(op));
        });
    drive([&] { return task.isFinished(); });
    if (!*out) throw std::runtime_error("the task did not end");
    return std::move(**out);
  }
  void run(platform::dispatch::Async<void> op) {
    auto task = platform::dispatch::spawn(main.executor(), std::move(op));
    drive([&] { return task.isFinished(); });
    if (!task.isFinished()) throw std::runtime_error("the task did not end");
  }

  // Starts a task, runs it to its first wait and leaves it running.
  platform::dispatch::Task start(platform::dispatch::Async<void> op) {
    auto task = platform::dispatch::spawn(main.executor(), std::move(op));
    main.poll();
    return task;
  }
  template <class T>
  platform::dispatch::Task start(platform::dispatch::Async<T> op) {
    auto task = platform::dispatch::spawn(
        main.executor(),
        [op = std::move(op)]() mutable -> platform::dispatch::Async<void> { co_await std::move(op); });
    main.poll();
    return task;
  }

  // Runs the main executor until `done` holds or `limit` has passed in real time; false on the latter.
  bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
    }
    main.poll();
    return true;
  }

  platform::dispatch::MainExecutor main;
};

}  // namespace quarro::app::testing_support
