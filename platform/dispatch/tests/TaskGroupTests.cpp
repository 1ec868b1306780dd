// Task groups: waiting for every child, cancelling them all, and a cancelled waiter taking its children down.
#include "quarro/platform/dispatch/TaskGroup.hpp"

#include <atomic>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "Drive.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/SerialQueue.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"

namespace quarro::platform::dispatch {
namespace {

using namespace std::chrono_literals;
using testing::driveUntil;

// Runs groups of child tasks and checks waiting for them, cancelling them, and what happens when
// the waiter or the group goes first. Children run on the executor the group was given, while the
// waiter is a separate task that suspends in waitForAll until they have ended. Some tests use a
// VirtualClock, which moves only by advance and polls the main executor through its callback, so
// each step is exact. Others sleep on the system clock and are pumped by driveUntil; there, a
// child sleeping for an hour can end in time only by cancellation.
TEST(TaskGroup, WaitForAllReturnsWhenTheLastChildEnds) {
  MainExecutor main;
  VirtualClock clock([&] { main.poll(); });
  TaskGroup group(main.executor());
  std::vector<int> ended;
  // Spawned in an order that differs from the order of ending, so the result cannot come from
  // spawn order.
  for (int seconds : {3, 1, 2}) {
    group.spawn([&, seconds]() -> Async<void> {
      co_await clock.sleepFor(std::chrono::seconds{seconds});
      ended.push_back(seconds);
    });
  }
  bool waited = false;
  Task waiter = spawn(main.executor(), [&]() -> Async<void> {
    co_await group.waitForAll();
    waited = true;
  });
  // Lets every child reach its sleep before time moves; one started after an advance would count
  // its seconds from there.
  main.poll();
  EXPECT_EQ(group.running(), 3u);

  clock.advance(2s);
  EXPECT_EQ(ended, (std::vector<int>{1, 2}));
  EXPECT_FALSE(waited);
  // At 3 s the last child ends and the waiter resumes within the same advance, with no further
  // poll.
  clock.advance(1s);
  EXPECT_EQ(ended, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(waited);
  EXPECT_EQ(group.running(), 0u);
}

TEST(TaskGroup, WaitOnAnEmptyGroupReturnsAtOnce) {
  MainExecutor main;
  TaskGroup group(main.executor());
  Task waiter = spawn(main.executor(), [&]() -> Async<void> { co_await group.waitForAll(); });
  ASSERT_TRUE(driveUntil(main, [&] { return waiter.isFinished(); }));
  EXPECT_EQ(waiter.outcome(), TaskOutcome::completed);
}

TEST(TaskGroup, CancelAllReachesEveryPendingChildAndLaterSpawns) {
  MainExecutor main;
  TaskGroup group(main.executor());
  std::vector<Task> children;
  for (int i = 0; i < 4; ++i) {
    children.push_back(group.spawn([]() -> Async<void> { co_await Clock::system().sleepFor(1h); }));
  }
  main.poll();
  group.cancelAll();
  EXPECT_TRUE(group.isCancelled());
  // A cancelled group stays cancelled. If this child were left to sleep, running() would stay at 1
  // and driveUntil would give up.
  Task late = group.spawn([]() -> Async<void> { co_await Clock::system().sleepFor(1h); });
  children.push_back(late);

  ASSERT_TRUE(driveUntil(main, [&] { return group.running() == 0; }));
  for (const Task& child : children) EXPECT_EQ(child.outcome(), TaskOutcome::cancelled);
}

TEST(TaskGroup, CancellingTheWaiterCancelsChildrenAndWaitsForTheirCleanup) {
  MainExecutor main;
  VirtualClock clock([&] { main.poll(); });
  TaskGroup group(main.executor());
  int cleanedUp = 0;
  for (int i = 0; i < 3; ++i) {
    group.spawn([&]() -> Async<void> {
      try {
        co_await clock.sleepFor(1h);
      } catch (...) {
        ++cleanedUp;
        // Rethrown so that the child still ends by the cancellation; swallowing it would let the
        // body finish normally.
        throw;
      }
    });
  }
  // No count can be -1, so a waiter that never reached its catch block is told apart from one that
  // saw no cleanups.
  int cleanupsSeenByWaiter = -1;
  Task waiter = spawn(main.executor(), [&]() -> Async<void> {
    try {
      co_await group.waitForAll();
    } catch (...) {
      cleanupsSeenByWaiter = cleanedUp;
      throw;
    }
  });
  // Needed before the cancel: a child cancelled before its body starts would never enter its try
  // block or count a cleanup.
  main.poll();
  waiter.cancel();
  ASSERT_TRUE(driveUntil(main, [&] { return waiter.isFinished(); }));
  EXPECT_EQ(waiter.outcome(), TaskOutcome::cancelled);
  // The waiter's exception arrives only after all three children have unwound; had it come at
  // once, this would be lower.
  EXPECT_EQ(cleanupsSeenByWaiter, 3);
  EXPECT_EQ(group.running(), 0u);
}

TEST(TaskGroup, DestroyingTheGroupCancelsItsChildren) {
  MainExecutor main;
  // Declared outside the block, so the handle outlives the group and can still report how the
  // child ended.
  Task child;
  {
    TaskGroup group(main.executor());
    child = group.spawn([]() -> Async<void> { co_await Clock::system().sleepFor(1h); });
    main.poll();
  }
  ASSERT_TRUE(driveUntil(main, [&] { return child.isFinished(); }));
  EXPECT_EQ(child.outcome(), TaskOutcome::cancelled);
}

TEST(TaskGroup, ChildrenOnASerialQueueAreAwaitedFromTheMainExecutor) {
  MainExecutor main;
  SerialQueue queue("app.quarro.test.group");
  TaskGroup group(queue.executor());
  // Atomic because the children count on the queue's thread while the test reads on its own.
  std::atomic<int> onQueue = 0;
  for (int i = 0; i < 8; ++i) {
    group.spawn([&]() -> Async<void> {
      co_await Clock::system().sleepFor(1ms);
      if (queue.isCurrent()) ++onQueue;
    });
  }
  Task waiter = spawn(main.executor(), [&]() -> Async<void> { co_await group.waitForAll(); });
  ASSERT_TRUE(driveUntil(main, [&] { return waiter.isFinished(); }));
  EXPECT_EQ(waiter.outcome(), TaskOutcome::completed);
  EXPECT_EQ(onQueue, 8);
}

}  // namespace
}  // namespace quarro::platform::dispatch
