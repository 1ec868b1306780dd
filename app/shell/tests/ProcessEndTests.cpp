// The order the process ends in once its main loop has returned: the hang watch stops, then the work still
// queued on the main executor (a task waiting on a timer, a function posted and not yet run) is destroyed
// while main's own objects, which that work refers to, still exist; they go after.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "shell/ProcessEnd.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;

// What a page's leftover work holds: its end notes whether the object it refers to still lives.
struct Leftover {
  std::string name;
  std::vector<std::string>* ended;
  std::weak_ptr<int> mains;
  ~Leftover() {
    if (ended) ended->push_back(name + (mains.expired() ? " after main's objects" : ""));
  }
  Leftover(std::string n, std::vector<std::string>* e, std::weak_ptr<int> m)
      : name(std::move(n)), ended(e), mains(std::move(m)) {}
  Leftover(Leftover&& other) noexcept
      : name(std::move(other.name)),
        ended(std::exchange(other.ended, nullptr)),
        mains(std::move(other.mains)) {}
};

TEST(ProcessEnd, StopsTheHangWatchThenEndsTheQueuedWorkBeforeMainsObjectsGo) {
  std::vector<std::string> ended;
  platform::dispatch::MainExecutor main;
  {
    auto mains = std::make_shared<int>(0);  // main's objects
    platform::dispatch::spawn(main.executor(),
                              [left = std::make_shared<Leftover>(
                                   "waiting task", &ended, mains)]() -> platform::dispatch::Async<void> {
                                co_await platform::dispatch::Clock::system().sleepFor(1h);
                              });
    main.poll();
    main.post([left = std::make_shared<Leftover>("posted work", &ended, mains)] {});
    ProcessEnd::afterMainLoop(main, [&] { ended.push_back("hang watch"); });
    ended.push_back("main's objects");
  }
  ASSERT_EQ(ended.size(), 4u);
  EXPECT_EQ(ended.front(), "hang watch");
  // The executor ends its leftovers in an order of its own.
  std::vector<std::string> leftovers(ended.begin() + 1, ended.begin() + 3);
  std::sort(leftovers.begin(), leftovers.end());
  EXPECT_EQ(leftovers, (std::vector<std::string>{"posted work", "waiting task"}))
      << "each leftover ends before main's objects";
  EXPECT_EQ(ended.back(), "main's objects");
  // Work queued after the end never runs.
  bool ran = false;
  main.post([&] { ran = true; });
  main.poll();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quarro::app
