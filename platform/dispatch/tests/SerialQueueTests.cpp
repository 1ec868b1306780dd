// Serial queues: one item at a time, in submission order, on the queue's own thread.
#include "quarro/platform/dispatch/SerialQueue.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::platform::dispatch {
namespace {

using namespace std::chrono_literals;

// Puts work on real queue threads and checks its order, its exclusion, and how results, exceptions
// and shutdown cross between a queue and its callers. Work given to async is not waited for, sync
// returns the result or throws the exception to its caller, and executor() lets a coroutine run on
// the queue. Plain variables written by queued work are read only after a sync or the queue's
// destruction has put that work in the past; elsewhere a promise with a bounded wait carries the
// answer.
TEST(SerialQueue, KeepsEachSendersOrderAndNeverOverlapsAcrossThreads) {
  constexpr int kSenders = 4;
  constexpr int kItems = 500;
  std::vector<std::pair<int, int>> ran;  // (sender, item), touched only on the queue
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  {
    SerialQueue queue("app.quarro.test.order");
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        for (int i = 0; i < kItems; ++i) {
          queue.async([&, s, i] {
            // fetch_add returns the count before this item entered: 0 when it is alone, 1 or more
            // if another item is still inside.
            if (inside.fetch_add(1) != 0) overlapped = true;
            ran.emplace_back(s, i);
            inside.fetch_sub(1);
          });
        }
      });
    }
    // The senders call async on the queue, so they have to be finished before the block ends and
    // destroys it.
    for (auto& t : senders) t.join();
  }  // destruction runs everything already submitted
  EXPECT_FALSE(overlapped);
  // 4 senders times 500 items make 2000. The loop below would not notice a sender's last items
  // missing, so the count is checked first.
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kSenders * kItems));
  std::map<int, int> next;
  for (auto [s, i] : ran) {
    // Senders may interleave freely: (0,0), (1,0), (0,1) passes, while (0,1) ahead of (0,0) fails
    // because next[0] is still 0.
    EXPECT_EQ(i, next[s]) << "sender " << s;
    next[s] = i + 1;
  }
}

TEST(SerialQueue, SyncWaitsForEarlierWorkAndHandsBackTheResult) {
  SerialQueue queue("app.quarro.test.sync");
  std::vector<int> order;
  queue.async([&] {
    // Keeps the first item busy, so a sync that overtook it would put 2 in front of 1.
    std::this_thread::sleep_for(5ms);
    order.push_back(1);
  });
  int answer = queue.sync([&] {
    order.push_back(2);
    return 42;
  });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialQueue, RunsOnItsOwnNamedThreadAndKnowsIt) {
  SerialQueue queue("app.quarro.stream.video");
  EXPECT_EQ(queue.label(), "app.quarro.stream.video");
  EXPECT_FALSE(queue.isCurrent());
  auto [onQueue, threadName, caller] = queue.sync([&] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::tuple{queue.isCurrent(), std::string(name), std::this_thread::get_id()};
  });
  EXPECT_TRUE(onQueue);
  // Linux allows 15 characters and a terminator in a thread name. The label has 23, and its last
  // 15 are kept, the part that tells queues apart.
  EXPECT_EQ(threadName, "ro.stream.video");
  EXPECT_NE(caller, std::this_thread::get_id());
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInPlaceInsteadOfDeadlocking) {
  SerialQueue queue("app.quarro.test.reentrant");
  std::vector<int> order = queue.sync([&] {
    std::vector<int> inner{1};
    // Queueing this and waiting would block forever, as the thread that should run it is the one
    // waiting.
    queue.sync([&] { inner.push_back(2); });
    inner.push_back(3);
    return inner;
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, ThrowingWorkIsContainedAndTheQueueGoesOn) {
  SerialQueue queue("app.quarro.test.throws");
  queue.async([] { throw std::runtime_error("async failure"); });
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("sync failure"); }), std::runtime_error);
  EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueue, ExecutorRunsCoroutinesOnTheQueueThread) {
  SerialQueue queue("app.quarro.test.tasks");
  std::promise<bool> onQueue;
  Task task = spawn(queue.executor(), [&]() -> Async<void> {
    // Suspends first, so the check after it shows that the coroutine is resumed on the queue's
    // thread and not wherever the timer fired.
    co_await Clock::system().sleepFor(1ms);
    onQueue.set_value(queue.isCurrent());
  });
  auto result = onQueue.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST(SerialQueue, QueueReleasedFromItsOwnWorkShutsDownCleanly) {
  auto queue = std::make_shared<SerialQueue>("app.quarro.test.self");
  std::promise<void> released;
  // Either reference may be the last to go. If it is this one, the queue is destroyed on its own
  // thread, which cannot join itself. The promise is captured separately because q can no longer
  // be used after the reset.
  queue->async([&released, q = queue]() mutable {
    q.reset();
    released.set_value();
  });
  queue.reset();
  EXPECT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace quarro::platform::dispatch
