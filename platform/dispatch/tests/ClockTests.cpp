// Virtual time: sleepers wake in deadline order as the test advances the clock; timers built on it.
#include "quarro/platform/dispatch/VirtualClock.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Drive.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/Timer.hpp"

namespace quarro::platform::dispatch {
namespace {

using namespace std::chrono_literals;
using testing::driveUntil;

// Tests virtual time on a single thread: the clock's settle callback polls the executor, so each
// advance runs the woken coroutines before moving to the next deadline. A test spawns its tasks,
// polls once so that they reach their sleep, and only then advances; without that poll the clock
// would have no sleeper to wake. The final test uses the system clock instead and waits for real
// time to pass.
class VirtualClockTest : public ::testing::Test {
 protected:
  MainExecutor main;
  VirtualClock clock{[this] { main.poll(); }};
};

TEST_F(VirtualClockTest, AdvancingWakesSeveralSleepersInDeadlineOrder) {
  std::vector<std::string> woke;
  auto sleeper = [&](std::string name, Clock::Duration d) {
    // The name and duration are copied because the body first runs after this helper has returned.
    return spawn(main.executor(), [&, name, d]() -> Async<void> {
      co_await clock.sleepFor(d);
      // Dividing by 1s gives whole seconds, and the clock starts at 3600, so the first entry reads
      // a@3610.
      woke.push_back(name + "@" + std::to_string((clock.now() - Clock::TimePoint{}) / 1s));
    });
  };
  auto start = (clock.now() - Clock::TimePoint{}) / 1s;
  // Spawned out of deadline order, with a tie at 10s, so neither spawn order nor an unstable tie
  // could pass.
  sleeper("c", 30s);
  sleeper("a", 10s);
  sleeper("b", 20s);
  sleeper("a2", 10s);
  main.poll();
  EXPECT_EQ(clock.sleepers(), 4u);
  EXPECT_EQ(clock.nextDeadline(), clock.now() + 10s);

  clock.advance(25s);
  auto at = [&](int s) { return std::to_string(start + s); };
  EXPECT_EQ(woke, (std::vector<std::string>{"a@" + at(10), "a2@" + at(10), "b@" + at(20)}));
  EXPECT_EQ(clock.sleepers(), 1u);
  // 25 + 5 lands exactly on the 30s deadline, which counts as due.
  clock.advance(5s);
  EXPECT_EQ(woke.back(), "c@" + at(30));
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_FALSE(clock.nextDeadline());
}

TEST_F(VirtualClockTest, LoopThatSleepsAgainWakesOncePerIntervalWithinOneAdvance) {
  std::vector<Clock::TimePoint> polls;
  Task poller = spawn(main.executor(), [&]() -> Async<void> {
    for (;;) {
      co_await clock.sleepFor(5s);
      polls.push_back(clock.now());
    }
  });
  main.poll();
  auto start = clock.now();
  // Wakes at 5, 10 and 15; the next sleep ends at 20, past the limit, and time still goes on to
  // 16.
  clock.advance(16s);
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0], start + 5s);
  EXPECT_EQ(polls[2], start + 15s);
  EXPECT_EQ(clock.now(), start + 16s);
  // Cancelling only queues the signal, so the poll is needed to end the loop while the locals it
  // refers to still exist.
  poller.cancel();
  main.poll();
}

TEST_F(VirtualClockTest, CancelledSleeperLeavesAndTimeDoesNotMoveByItself) {
  auto start = clock.now();
  auto wallStart = clock.wallNow();
  Task task = spawn(main.executor(), [&]() -> Async<void> { co_await clock.sleepFor(1h); });
  main.poll();
  ASSERT_EQ(clock.sleepers(), 1u);
  task.cancel();
  main.poll();
  EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_EQ(clock.now(), start);

  clock.advance(90s);
  // Wall time moves by the virtual 90s alone, however long the test takes.
  EXPECT_EQ(clock.wallNow() - wallStart, 90s);
}

TEST_F(VirtualClockTest, SleepThatIsAlreadyDueStillYields) {
  bool done = false;
  spawn(main.executor(), [&]() -> Async<void> {
    co_await clock.sleepFor(0s);
    co_await clock.sleepUntil(clock.now() - 1s);
    done = true;
  });
  // One poll is enough for both sleeps, because it also runs handlers queued while it is running.
  main.poll();
  EXPECT_TRUE(done);
}

TEST_F(VirtualClockTest, RepeatingTimerTicksPerIntervalUntilInvalidated) {
  int ticks = 0;
  Timer timer = Timer::repeating(main.executor(), clock, 10s, [&] { ++ticks; });
  main.poll();
  clock.advance(9s);
  EXPECT_EQ(ticks, 0);
  // 9 + 31 = 40, so ticks fall at 10, 20, 30 and 40, the last one exactly on the limit.
  clock.advance(31s);
  EXPECT_EQ(ticks, 4);
  EXPECT_TRUE(timer.isValid());
  timer.invalidate();
  EXPECT_FALSE(timer.isValid());
  clock.advance(60s);
  EXPECT_EQ(ticks, 4);
}

TEST_F(VirtualClockTest, OneShotTimerFiresOnceAndDestructionStopsAPendingOne) {
  int fired = 0;
  int neverFired = 0;
  Timer once = Timer::once(main.executor(), clock, 2s, [&] { ++fired; });
  {
    Timer dropped = Timer::once(main.executor(), clock, 1s, [&] { ++neverFired; });
    // Lets both timers park first, so leaving the scope cancels a sleep already under way.
    main.poll();
  }
  clock.advance(10s);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(neverFired, 0);
  EXPECT_FALSE(once.isValid());
}

TEST(SystemClock, SleepsForRealTimeOnTheTasksExecutor) {
  MainExecutor main;
  auto start = Clock::system().now();
  Task task = spawn(main.executor(), []() -> Async<void> { co_await Clock::system().sleepFor(20ms); });
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(task.outcome(), TaskOutcome::completed);
  // Only the lower bound is checked, since a busy machine may wake the task late.
  EXPECT_GE(Clock::system().now() - start, 20ms);
}

}  // namespace
}  // namespace quarro::platform::dispatch
