// The main thread's executor: one io_context that the app's main loop (or a test) runs on one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

namespace quarro::platform::dispatch {

class MainExecutor {
 public:
  MainExecutor();
  ~MainExecutor();
  MainExecutor(const MainExecutor&) = delete;
  MainExecutor& operator=(const MainExecutor&) = delete;

  // The process's main queue; created on first use, runs only when the main loop runs it. Never destroyed:
  // the app ends it with shutdown() at quit, so no static object's end can reach work still queued on it.
  static MainExecutor& shared();

  // The io_context itself, for Asio objects (sockets, timers) that must live on the main thread.
  boost::asio::io_context& context() noexcept;
  // The executor to spawn main-thread tasks on.
  boost::asio::any_io_executor executor() noexcept;

  // Queues `work` to run on the main thread; safe from any thread; wakes a waiting runUntil().
  void post(std::function<void()> work);
  // True on the thread that last ran this executor (run, poll or runUntil), or inside one of its handlers.
  bool isCurrentThread() const noexcept;

  // Runs handlers until stop(); does not return when idle.
  void run();
  // Runs every handler that is ready now, without blocking; returns how many ran.
  std::size_t poll();
  // Sleeps until a handler is ready (posted work, I/O, a timer), wake() or `deadline`, then runs all
  // that are ready and returns how many ran. The UI loop calls this between event batches.
  std::size_t runUntil(std::chrono::steady_clock::time_point deadline);
  // Makes a sleeping runUntil() return soon; safe from any thread (e.g. an SDL event watch).
  void wake();

  // Makes run() return; later run/poll calls do nothing until restart().
  void stop();
  // Ends the queue for good: every handler still waiting (a suspended task included) is destroyed now,
  // while what it refers to still exists; work queued later is never run. For the end of the process.
  void shutdown();
  bool stopped() const noexcept;
  void restart();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quarro::platform::dispatch
