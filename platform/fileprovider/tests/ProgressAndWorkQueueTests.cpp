// Progress objects cancel once and tell their handler; the work queue runs work side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "quarro/platform/fileprovider/Progress.hpp"
#include "quarro/platform/fileprovider/WorkQueue.hpp"

namespace quarro::platform::fileprovider {
namespace {

TEST(Progress, CancelsOnceAndRunsItsHandler) {
  Progress p;
  int calls = 0;
  p.setCancellationHandler([&] { ++calls; });
  p.cancel();
  p.cancel();
  EXPECT_TRUE(p.isCancelled());
  EXPECT_EQ(calls, 1);
  p.setCancellationHandler([&] { ++calls; });
  EXPECT_EQ(calls, 2) << "a handler set after the cancel runs at once";
}

TEST(WorkQueue, RunsWorkConcurrentlyAndWaitsForItWhenDestroyed) {
  std::atomic<int> done{0};
  {
    WorkQueue queue("test", 4);
    std::latch together(3);
    for (int i = 0; i < 3; ++i) {
      queue.async([&] {
        together.arrive_and_wait();  // only returns when three run at the same time
        ++done;
      });
    }
  }
  EXPECT_EQ(done, 3);
}

}  // namespace
}  // namespace quarro::platform::fileprovider
