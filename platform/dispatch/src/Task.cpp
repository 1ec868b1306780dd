// Spawning coroutines with a cancellation signal bound to them, and recording how they ended.
#include "quarro/platform/dispatch/Task.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>

#include "AsyncCondition.hpp"
#include "GuardedExecutor.hpp"
#include "SpawnWithCallback.hpp"

namespace quarro::platform::dispatch {

namespace asio = boost::asio;

struct Task::State {
  explicit State(asio::any_io_executor ex) : executor(std::move(ex)) {}

  asio::any_io_executor executor;
  // Touched only on `executor`. The signal is live only while the body runs: Asio's own steps around
  // the body would throw a cancellation out of the io_context.
  asio::cancellation_signal signal;
  bool bodyStarted = false;
  bool bodyEnded = false;
  std::atomic<bool> cancelRequested{false};
  std::atomic<TaskOutcome> outcome{TaskOutcome::running};
  std::mutex mutex;
  std::string failure;
  detail::AsyncCondition finished;
  std::function<void()> ended;
  std::atomic<bool> recorded{false};

  // Once, however the task ended: by its completion, or by its frames going unfinished (its owner gone).
  void record(TaskOutcome how, std::string failureText) {
    if (recorded.exchange(true)) return;
    if (!failureText.empty()) {
      std::lock_guard lock(mutex);
      failure = std::move(failureText);
    }
    outcome.store(how);
    if (ended) ended();
    finished.notifyAll();
  }

  void emitIfRunning() {
    if (bodyStarted && !bodyEnded) signal.emit(asio::cancellation_type::terminal);
  }
};

namespace {

// A parameter of the body's frame, so it goes with the frame even when the body never started: a task
// dropped because its owner ended is recorded as cancelled.
class EndWhenDropped {
 public:
  explicit EndWhenDropped(std::shared_ptr<Task::State> state) : state_(std::move(state)) {}
  EndWhenDropped(EndWhenDropped&& other) noexcept : state_(std::move(other.state_)) {}
  EndWhenDropped(const EndWhenDropped&) = delete;
  EndWhenDropped& operator=(const EndWhenDropped&) = delete;
  EndWhenDropped& operator=(EndWhenDropped&&) = delete;
  ~EndWhenDropped() {
    if (state_ && !state_->bodyEnded) state_->record(TaskOutcome::cancelled, {});
  }

 private:
  std::shared_ptr<Task::State> state_;
};

Async<void> runBody(std::shared_ptr<Task::State> state, Async<void> body, EndWhenDropped) {
  state->bodyStarted = true;
  // A cancel that came before the body started is delivered now: the body then ends at once, cancelled.
  if (state->cancelRequested.load()) state->emitIfRunning();
  std::exception_ptr error;
  try {
    co_await std::move(body);
  } catch (...) {
    error = std::current_exception();
  }
  state->bodyEnded = true;
  co_await asio::this_coro::throw_if_cancelled(false);
  if (error) std::rethrow_exception(error);
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

namespace detail {

Task spawnWithCallback(const asio::any_io_executor& executor, Async<void> body, std::function<void()> ended) {
  // The body runs on `executor`, guarded or not; the task's own bookkeeping never waits on a guard.
  auto plain = unguarded(executor);
  auto state = std::make_shared<Task::State>(plain);
  state->ended = std::move(ended);
  auto done = [state](std::exception_ptr error) {
    if (!error) return state->record(TaskOutcome::completed, {});
    if (isCancellation(error)) return state->record(TaskOutcome::cancelled, {});
    state->record(TaskOutcome::failed, describe(error));
  };
  asio::co_spawn(
      executor, runBody(state, std::move(body), EndWhenDropped(state)),
      asio::bind_cancellation_slot(state->signal.slot(), asio::bind_executor(plain, std::move(done))));
  return Task::fromState(std::move(state));
}

}  // namespace detail

Task spawn(const asio::any_io_executor& executor, Async<void> body) {
  return detail::spawnWithCallback(executor, std::move(body), {});
}

Task spawn(const asio::any_io_executor& executor, LifetimeGuard owner, Async<void> body) {
  return detail::spawnWithCallback(guardedExecutor(executor, std::move(owner)), std::move(body), {});
}

Task spawn(const asio::any_io_executor& executor, LifetimeGuard first, LifetimeGuard second,
           Async<void> body) {
  return spawn(guardedExecutor(executor, std::move(first)), std::move(second), std::move(body));
}

asio::any_io_executor guardedExecutor(const asio::any_io_executor& executor, LifetimeGuard owner) {
  return asio::any_io_executor(detail::GuardedExecutor(executor, std::move(owner)));
}

void Task::cancel() const {
  if (!state_ || state_->cancelRequested.exchange(true)) return;
  if (state_->outcome.load() != TaskOutcome::running) return;
  // Cancellation slots are not thread-safe: the signal is emitted on the task's own executor.
  asio::dispatch(state_->executor, [state = state_] { state->emitIfRunning(); });
}

bool Task::isCancelled() const noexcept {
  return state_ && state_->cancelRequested.load();
}

bool Task::isFinished() const noexcept {
  return state_ && state_->outcome.load() != TaskOutcome::running;
}

TaskOutcome Task::outcome() const noexcept {
  return state_ ? state_->outcome.load() : TaskOutcome::running;
}

std::string Task::failureMessage() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

Async<TaskOutcome> Task::join() const {
  auto state = state_;
  if (!state) co_return TaskOutcome::running;
  co_await state->finished.waitUntil([&] { return state->outcome.load() != TaskOutcome::running; });
  co_return state->outcome.load();
}

}  // namespace quarro::platform::dispatch
