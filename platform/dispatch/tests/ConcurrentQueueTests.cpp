// Concurrent queues: items side by side on the pool, results back on the caller's executor.
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Drive.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch {
namespace {

using namespace std::chrono_literals;
using testing::driveUntil;

// A gate that work items wait at until the test opens it (or a safety limit passes).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so a waiter cannot miss it between testing the flag and blocking.
    // The gate never closes again, and later waits return at once.
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    // Returns false if the limit passes with the gate still closed, so a broken test fails instead
    // of hanging; the predicate also absorbs spurious wake-ups.
    return changed_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(ConcurrentQueue, RunsItemsSideBySideOnNamedThreadsOfItsOwn) {
  // Three threads for three items: with fewer, the items inside would wait for one that could not
  // start.
  ConcurrentQueue queue("app.quarro.test.pool", 3);
  EXPECT_EQ(queue.label(), "app.quarro.test.pool");
  EXPECT_EQ(queue.threadCount(), 3u);
  EXPECT_FALSE(queue.isCurrent());

  // Each item waits until all three are inside at once: a queue that ran them one by one would time out.
  std::atomic<int> inside = 0;
  // Atomic because the pool's threads write these while the test thread reads them.
  std::atomic<int> sawAll = 0;
  std::atomic<int> onQueue = 0;
  Gate allInside;
  std::mutex namesMutex;
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    queue.async([&] {
      if (queue.isCurrent()) ++onQueue;
      // Room for 15 characters and the terminating null.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        std::lock_guard lock(namesMutex);
        names.insert(name);
      }
      // The increment yields the new value, so just the last item to arrive sees 3 and opens the
      // gate.
      if (++inside == 3) allInside.open();
      if (allInside.wait()) ++sawAll;
    });
  }
  // These items hand nothing back to wait on, so the test watches the counter, with a limit of its
  // own.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (sawAll < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(sawAll, 3);
  EXPECT_EQ(onQueue, 3);
  // The 20-character label loses its first five, app.q, to fit in 15. A single entry means the
  // three items saw the same name. Reading without the lock is fine once sawAll is 3, as each item
  // adds its name before counting itself.
  EXPECT_EQ(names, (std::set<std::string>{"uarro.test.pool"}));
}

TEST(ConcurrentQueue, RunHandsTheResultBackOnTheAwaitingExecutor) {
  MainExecutor main;
  ConcurrentQueue queue("app.quarro.test.run", 2);
  std::thread::id workThread, resumedOn;
  std::unique_ptr<int> answer;  // a result that can only be moved
  std::string failure;
  Task task = spawn(main.executor(), [&]() -> Async<void> {
    answer = co_await queue.run([&] {
      workThread = std::this_thread::get_id();
      return std::make_unique<int>(42);
    });
    resumedOn = std::this_thread::get_id();
    try {
      // Thrown on a pool thread, yet expected to come out of the co_await here with its type kept.
      co_await queue.run([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    co_await queue.run([] {});  // void work
  });
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  // An exception that escaped the body would make the outcome failed, and its text is printed to
  // say why.
  EXPECT_EQ(task.outcome(), TaskOutcome::completed) << task.failureMessage();
  // Stops the test before the next line could dereference a null pointer.
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 42);
  EXPECT_NE(workThread, std::this_thread::get_id());
  // The test thread drives the main executor, so resuming there means resuming on this thread.
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
  EXPECT_EQ(failure, "disk gone");
}

TEST(ConcurrentQueue, AsyncWithDeliveryPostsTheResultToTheGivenExecutor) {
  MainExecutor main;
  ConcurrentQueue queue("app.quarro.test.deliver", 2);
  std::thread::id deliveredOn;
  std::string delivered;
  bool voidDelivered = false;
  queue.async([] { return std::string("scaled"); }, main.executor(),
              [&](std::string result) {
                deliveredOn = std::this_thread::get_id();
                delivered = std::move(result);
              });
  // Work without a result takes a callback without a parameter.
  queue.async([] {}, main.executor(), [&] { voidDelivered = true; });
  // Plain variables are enough here: the callbacks run on the executor this thread drives, so they
  // never overlap the check.
  ASSERT_TRUE(driveUntil(main, [&] { return !delivered.empty() && voidDelivered; }));
  EXPECT_EQ(delivered, "scaled");
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(ConcurrentQueue, CancelledAwaiterResumesAtOnceWhileTheWorkFinishesOnItsOwn) {
  MainExecutor main;
  // Declared outside the block, along with the flags, so they outlive the item that is still using
  // them when the queue is destroyed.
  Gate release;
  std::atomic<bool> started = false, finished = false;
  bool resumedWithValue = false;
  {
    ConcurrentQueue queue("app.quarro.test.cancel", 1);
    Task task = spawn(main.executor(), [&]() -> Async<void> {
      int value = co_await queue.run([&] {
        started = true;
        release.wait();
        finished = true;
        return 1;
      });
      resumedWithValue = value == 1;
    });
    // Waits until the item is inside, so the cancel meets work that is running and not merely
    // queued.
    ASSERT_TRUE(driveUntil(main, [&] { return started.load(); }));
    task.cancel();
    ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
    EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
    // The gate is still closed, which shows the task ended without waiting for its work.
    EXPECT_FALSE(finished);
    // Opened before the block ends, or the queue's destruction would wait for the gate's 10s
    // limit.
    release.open();
  }  // the queue's destruction waits for the blocked item
  EXPECT_TRUE(finished);
  main.poll();  // the dropped completion runs without touching the ended task
  // The cancellation left the coroutine by an exception at the co_await, so the assignment after
  // it was skipped.
  EXPECT_FALSE(resumedWithValue);
}

TEST(ConcurrentQueue, DestructionRunsEverythingAlreadySubmitted) {
  std::atomic<int> ran = 0;
  {
    ConcurrentQueue queue("app.quarro.test.drain", 2);
    // Two threads sharing 200 short sleeps should leave plenty still queued when destruction
    // begins.
    for (int i = 0; i < 200; ++i) {
      queue.async([&] {
        std::this_thread::sleep_for(10us);
        ++ran;
      });
    }
    // An exception leaving a thread's function would terminate the process, so reaching the check
    // below shows that the queue caught it.
    queue.async([] { throw std::runtime_error("contained"); });
  }
  // Needs no waiting loop: destroying the queue must already have run all 200.
  EXPECT_EQ(ran, 200);
}

}  // namespace
}  // namespace quarro::platform::dispatch
