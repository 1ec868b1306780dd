// The main thread's io_context, kept alive by a work guard so an idle app keeps running its loop.
#include "quarro/platform/dispatch/MainExecutor.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace quarro::platform::dispatch {

namespace asio = boost::asio;

// The io_context with its shutdown within reach, so pending work can be destroyed before the context is.
struct EndableContext : asio::io_context {
  using asio::execution_context::shutdown;
  using asio::io_context::io_context;
};

// The guard is built from the context, so the context has to be declared first; members are
// destroyed in reverse, which also releases the guard before the context goes.
struct MainExecutor::State {
  EndableContext context{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::atomic<std::thread::id> owner{};
  // Set once by shutdown() and never cleared: restart() reopens the loop, but post() and wake()
  // stay no-ops.
  std::atomic<bool> ended{false};

  // Relaxed order is enough: the id guards no other data, and a thread comparing against its own
  // id sees its own store.
  void claim() { owner.store(std::this_thread::get_id(), std::memory_order_relaxed); }
};

MainExecutor::MainExecutor() : state_(std::make_unique<State>()) {}

MainExecutor::~MainExecutor() = default;

MainExecutor& MainExecutor::shared() {
  // Never deleted, so code running during static destruction can still reach it.
  static auto* main = new MainExecutor;
  return *main;
}

asio::io_context& MainExecutor::context() noexcept {
  return state_->context;
}

asio::any_io_executor MainExecutor::executor() noexcept {
  return state_->context.get_executor();
}

void MainExecutor::post(std::function<void()> work) {
  if (state_->ended.load(std::memory_order_acquire)) return;
  asio::post(state_->context, [work = std::move(work)] {
    // A throwing handler must not unwind through the main loop.
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "main queue: work threw: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "main queue: work threw\n");
    }
  });
}

bool MainExecutor::isCurrentThread() const noexcept {
  // The stored id outlives each run() or poll(), so the last driving thread still counts between
  // calls; the second test covers a thread that is inside the loop now.
  return state_->owner.load(std::memory_order_relaxed) == std::this_thread::get_id() ||
         state_->context.get_executor().running_in_this_thread();
}

void MainExecutor::run() {
  state_->claim();
  state_->context.run();
}

std::size_t MainExecutor::poll() {
  state_->claim();
  return state_->context.poll();
}

std::size_t MainExecutor::runUntil(std::chrono::steady_clock::time_point deadline) {
  state_->claim();
  // Blocks for at most one handler, then drains what is ready: with three queued, 1 + 2 gives 3. A
  // deadline already past still leaves the poll to run ready work.
  std::size_t ran = state_->context.run_one_until(deadline);
  return ran + state_->context.poll();
}

void MainExecutor::wake() {
  if (state_->ended.load(std::memory_order_acquire)) return;
  // The empty handler gives a blocked run_one_until something to run, so it returns before its
  // deadline.
  asio::post(state_->context, [] {});
}

void MainExecutor::stop() {
  state_->context.stop();
}

void MainExecutor::shutdown() {
  if (state_->ended.exchange(true)) return;
  // `ended` is already set here, so work posted by the destructors of dropped handlers is ignored.
  // The last call destroys pending handlers without running them.
  state_->guard.reset();
  state_->context.stop();
  state_->context.shutdown();
}

bool MainExecutor::stopped() const noexcept {
  return state_->context.stopped();
}

void MainExecutor::restart() {
  state_->context.restart();
}

}  // namespace quarro::platform::dispatch
