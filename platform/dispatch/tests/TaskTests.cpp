// Spawned tasks: how they end, and cancellation reaching waits and socket reads they are blocked in.
#include "quarro/platform/dispatch/Task.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "Drive.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"

namespace quarro::platform::dispatch {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using asio::ip::tcp;
using testing::driveUntil;

// Spawns coroutines on a MainExecutor and follows their handles to the end: the outcome, the point
// where a cancel takes hold, and joining. spawn only queues a body, which advances when the test
// polls or drives the executor, so a test can act before the body starts or while it is suspended.
// cancel makes a request and does not wait for the end; the task stops at the wait it is in or at
// its next await or check, which is why the tests drive until isFinished before they read the
// outcome.
TEST(Task, EndsAsCompletedFailedOrCancelled) {
  MainExecutor main;
  Task ok = spawn(main.executor(), []() -> Async<void> { co_return; });
  Task bad = spawn(main.executor(), []() -> Async<void> {
    co_await Clock::system().sleepFor(0ms);
    throw std::runtime_error("disk on fire");
  });
  Task stopped = spawn(main.executor(), []() -> Async<void> { co_await Clock::system().sleepFor(1h); });
  // Even a body with nothing to wait for has not run yet, since spawn does not start it in place.
  EXPECT_EQ(ok.outcome(), TaskOutcome::running);
  // Brings the third task into its sleep, so the cancel below meets a pending wait and not a task
  // that never started.
  main.poll();
  stopped.cancel();

  ASSERT_TRUE(driveUntil(main, [&] { return ok.isFinished() && bad.isFinished() && stopped.isFinished(); }));
  EXPECT_EQ(ok.outcome(), TaskOutcome::completed);
  EXPECT_EQ(bad.outcome(), TaskOutcome::failed);
  EXPECT_EQ(bad.failureMessage(), "disk on fire");
  EXPECT_EQ(stopped.outcome(), TaskOutcome::cancelled);
  EXPECT_TRUE(stopped.isCancelled());
  EXPECT_FALSE(ok.isCancelled());
}

TEST(Task, CancelReachesPendingTimerWait) {
  MainExecutor main;
  std::atomic<bool> resumedNormally = false;
  Task task = spawn(main.executor(), [&]() -> Async<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 24h);
    // A cancelled wait throws out of the co_await, so the assignment after it is skipped.
    co_await timer.async_wait(asio::use_awaitable);
    resumedNormally = true;
  });
  main.poll();
  ASSERT_FALSE(task.isFinished());
  task.cancel();
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
  EXPECT_FALSE(resumedNormally);
}

TEST(Task, CancelFromAnotherThreadReachesPendingSocketRead) {
  MainExecutor main;
  // Port 0 lets the system pick a free port, which local_endpoint then reports. The connect can
  // finish before accept is called because the listening socket queues the connection, so one
  // thread is enough for both ends.
  tcp::acceptor acceptor(main.context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket server(main.context());
  tcp::socket client(main.context());
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);

  std::atomic<bool> reading = false;
  Task task = spawn(main.executor(), [&]() -> Async<void> {
    char byte = 0;
    reading = true;
    // The client never writes, so within the test only the cancel can end this read.
    co_await server.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
  });
  ASSERT_TRUE(driveUntil(main, [&] { return reading.load(); }));
  main.poll();

  std::thread canceller([&] { task.cancel(); });
  // The executor is not being driven while the other thread cancels, so the request has to last
  // until driveUntil runs it again.
  canceller.join();
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
  // The socket itself is still usable: only the wait was ended.
  EXPECT_TRUE(server.is_open());
}

TEST(Task, CancelBeforeStartEndsCancelledWithoutRunningTheBody) {
  MainExecutor main;
  bool ran = false;
  Task task = spawn(main.executor(), [&]() -> Async<void> {
    ran = true;
    co_return;
  });
  task.cancel();
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
}

TEST(Task, CancelFromInsideTheRunningTaskOrAnotherTaskOnTheSameThread) {
  MainExecutor main;
  bool pastSelfCancel = false;
  // Declared before the spawn because the body uses the handle by reference. The body runs only
  // under driveUntil, when the assignment is done.
  Task self;
  self = spawn(main.executor(), [&]() -> Async<void> {
    co_await Clock::system().sleepFor(0ms);
    self.cancel();
    // The request is visible at once, yet the running code is not interrupted; the next sleep is
    // where the task stops.
    EXPECT_TRUE(isCancelled(co_await cancellationState));
    co_await Clock::system().sleepFor(0ms);
    pastSelfCancel = true;
  });
  Task victim = spawn(main.executor(), []() -> Async<void> { co_await Clock::system().sleepFor(1h); });
  Task killer = spawn(main.executor(), [&]() -> Async<void> {
    // Returns without waiting for the victim to end, which could not happen here anyway: both
    // tasks share the thread this body is occupying.
    victim.cancel();
    co_return;
  });
  ASSERT_TRUE(
      driveUntil(main, [&] { return self.isFinished() && victim.isFinished() && killer.isFinished(); }));
  EXPECT_FALSE(pastSelfCancel);
  EXPECT_EQ(self.outcome(), TaskOutcome::cancelled);
  EXPECT_EQ(victim.outcome(), TaskOutcome::cancelled);
  EXPECT_EQ(killer.outcome(), TaskOutcome::completed);
}

TEST(Task, CancellationIsCooperativeAndSticky) {
  MainExecutor main;
  // Marks how far the body got: 0 not past the sleep, 1 past the interrupted sleep, 2 past
  // checkCancellation.
  std::atomic<int> step = 0;
  Task task = spawn(main.executor(), [&]() -> Async<void> {
    try {
      co_await Clock::system().sleepFor(1h);
    } catch (...) {
      // Any other exception goes on and would end the task as failed.
      if (!isCancellation(std::current_exception())) throw;
    }
    step = 1;  // an interrupted sleep is not an error: carry on
    EXPECT_TRUE(isCancelled(co_await cancellationState));
    // Catching the first exception did not clear the request, so this throws again and step stays
    // at 1.
    co_await checkCancellation();
    step = 2;
  });
  // Without this the cancel would come before the start, the body would be skipped and step would
  // stay at 0.
  main.poll();
  task.cancel();
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(step, 1);
  EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
}

TEST(Task, JoinWaitsForTheEndAndCancellingTheJoinerLeavesTheTaskRunning) {
  MainExecutor main;
  bool release = false;
  Task worker = spawn(main.executor(), [&]() -> Async<void> {
    while (!release) co_await Clock::system().sleepFor(1ms);
  });
  // Starts at a value that a finished task does not report, so the last check proves that join
  // delivered the outcome.
  TaskOutcome seen = TaskOutcome::running;
  Task joiner = spawn(main.executor(), [&]() -> Async<void> { seen = co_await worker.join(); });
  Task impatient = spawn(main.executor(), [&]() -> Async<void> { co_await worker.join(); });
  // Puts both joiners into their wait on the worker, so the cancel interrupts a join in progress.
  main.poll();
  impatient.cancel();
  ASSERT_TRUE(driveUntil(main, [&] { return impatient.isFinished(); }));
  EXPECT_EQ(impatient.outcome(), TaskOutcome::cancelled);
  EXPECT_FALSE(worker.isFinished());

  // The worker sees this after its current 1 ms sleep. A plain bool will do, as the worker runs on
  // this same thread.
  release = true;
  ASSERT_TRUE(driveUntil(main, [&] { return joiner.isFinished(); }));
  EXPECT_EQ(seen, TaskOutcome::completed);
}

TEST(Task, EmptyHandleDoesNothing) {
  Task none;
  none.cancel();
  EXPECT_FALSE(none);
  // An empty handle never counts as finished, so a loop waiting for isFinished on one would run
  // into its limit.
  EXPECT_FALSE(none.isFinished());
  EXPECT_FALSE(none.isCancelled());
}

TEST(Task, CallableBodyKeepsItsCapturesAlive) {
  MainExecutor main;
  int result = 0;
  {
    auto captured = std::make_shared<int>(41);
    // A coroutine lambda's captures live in the lambda object, not in the coroutine's frame, so
    // spawn has to keep that object until the body ends. The block closes before the executor is
    // driven, which leaves the task as the only holder of the 41. The returned handle is dropped
    // at once, and that does not cancel the task.
    spawn(main.executor(), [captured, &result]() -> Async<void> {
      co_await Clock::system().sleepFor(0ms);
      result = *captured + 1;
    });
  }
  ASSERT_TRUE(driveUntil(main, [&] { return result != 0; }));
  EXPECT_EQ(result, 42);
}

}  // namespace
}  // namespace quarro::platform::dispatch
