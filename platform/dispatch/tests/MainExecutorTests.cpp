// The main executor: non-blocking polling, sleeping until work arrives, and waking from other threads.
#include "quarro/platform/dispatch/MainExecutor.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Drives a real MainExecutor on the test's own thread and checks what each way of running it runs,
// returns and leaves behind. Work is posted, or a timer started, and then executes inside the call
// to poll, runUntil or run that follows, so plain locals captured by reference can record it.
// Where a test sleeps in runUntil and expects to be woken, a deadline of ten seconds is paired
// with a check for five: a missed wakeup then shows as a failed check, not as a hang.
TEST(MainExecutor, PollRunsOnlyWhatIsReadyAndNeverBlocks) {
  MainExecutor main;
  EXPECT_EQ(main.poll(), 0u);
  int ran = 0;
  main.post([&] { ++ran; });
  main.post([&] { main.post([&] { ++ran; }); });
  // Work posted by running work counts in the same poll: the first handler, the outer one and the
  // inner one make 3, though only two of them increment ran.
  EXPECT_EQ(main.poll(), 3u);
  EXPECT_EQ(ran, 2);
}

TEST(MainExecutor, RunUntilReturnsAtTheDeadlineWhenIdle) {
  MainExecutor main;
  auto start = SteadyClock::now();
  EXPECT_EQ(main.runUntil(start + 20ms), 0u);
  EXPECT_GE(SteadyClock::now() - start, 20ms);
}

TEST(MainExecutor, RunUntilWakesForWorkPostedFromAnotherThread) {
  MainExecutor main;
  std::atomic<bool> ranOnMain = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(10ms);
    // The question is asked inside the handler, so it tells which thread ran the work, not which
    // one posted it.
    main.post([&] { ranOnMain = main.isCurrentThread(); });
  });
  auto start = SteadyClock::now();
  EXPECT_GE(main.runUntil(start + 10s), 1u);
  EXPECT_LT(SteadyClock::now() - start, 5s);
  poster.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainExecutor, WakeEndsASleepingRunUntilAndTimersWakeItToo) {
  MainExecutor main;
  std::thread waker([&] {
    std::this_thread::sleep_for(10ms);
    main.wake();
  });
  auto start = SteadyClock::now();
  main.runUntil(start + 10s);
  EXPECT_LT(SteadyClock::now() - start, 5s);
  waker.join();

  boost::asio::steady_timer timer(main.context(), 10ms);
  bool fired = false;
  timer.async_wait([&](auto) { fired = true; });
  start = SteadyClock::now();
  // One call has to be enough: had it come back early with nothing run, say on a wake left over
  // from above, fired would still be false.
  main.runUntil(start + 10s);
  EXPECT_TRUE(fired);
  EXPECT_LT(SteadyClock::now() - start, 5s);
}

TEST(MainExecutor, ThrowingWorkDoesNotEscapeTheLoop) {
  MainExecutor main;
  int after = 0;
  // Queued ahead of the counting handler, so that after is 1 only if the same poll goes on past
  // the exception.
  main.post([] { throw std::runtime_error("boom"); });
  main.post([&] { ++after; });
  EXPECT_NO_THROW(main.poll());
  EXPECT_EQ(after, 1);
}

TEST(MainExecutor, StopEndsRunAndRestartAllowsAnotherRun) {
  MainExecutor main;
  main.post([&] { main.stop(); });
  main.run();
  EXPECT_TRUE(main.stopped());
  main.restart();
  int ran = 0;
  main.post([&] { ++ran; });
  main.poll();
  EXPECT_EQ(ran, 1);
}

// What is still queued at the end of the process goes when shutdown() says, while what it refers to exists,
// not when the executor is destroyed: a waiting task's frame, a handler, a timer's wait.
TEST(MainExecutor, ShutdownDestroysWhatIsQueuedNowAndRunsNothingLater) {
  struct Witness {
    Witness(std::vector<std::string>* gone, std::string name) : gone(gone), name(std::move(name)) {}
    // Without copies, each name is recorded exactly once.
    Witness(const Witness&) = delete;
    ~Witness() { gone->push_back(name); }
    std::vector<std::string>* gone;
    std::string name;
  };
  // Declared before the executor and so destroyed after it: a witness that went only with the
  // executor would still have a list to write to.
  std::vector<std::string> gone;
  MainExecutor main;
  auto waiting = spawn(main.executor(), [&]() -> Async<void> {
    Witness w(&gone, "task");
    boost::asio::steady_timer never(main.context(), 24h);
    co_await never.async_wait(boost::asio::use_awaitable);
  });
  main.poll();  // the task is now suspended on its timer
  auto handler = std::make_shared<Witness>(&gone, "handler");
  main.post([handler] {});
  // Leaves the queued lambda with the last reference, so "handler" is recorded exactly when that
  // lambda is destroyed.
  handler.reset();
  EXPECT_TRUE(gone.empty());
  main.shutdown();
  // The order in which shutdown destroys things is not part of the check.
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(gone, (std::vector<std::string>{"handler", "task"}));
  int ran = 0;
  main.post([&] { ++ran; });
  main.poll();
  main.restart();
  main.poll();
  EXPECT_EQ(ran, 0);
  main.shutdown();  // a second end changes nothing
}

TEST(MainExecutor, IsCurrentThreadOnlyOnTheThreadThatRunsIt) {
  MainExecutor main;
  main.poll();
  EXPECT_TRUE(main.isCurrentThread());
  // Starts as true so that the check fails unless the other thread really wrote its answer.
  bool elsewhere = true;
  std::thread other([&] { elsewhere = main.isCurrentThread(); });
  other.join();
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace quarro::platform::dispatch
