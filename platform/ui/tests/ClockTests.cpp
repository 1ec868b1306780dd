// One time for views and models: the views' timers and a view model's tasks run on the dispatch clock, so a
// page test moves a single virtual time for both.
#include <gtest/gtest.h>

#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/Timer.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::platform::ui {
namespace {

using namespace std::chrono_literals;

TEST(Clock, TimersFireInOrderAndCancelOnDrop) {
  dispatch::MainExecutor main;
  dispatch::VirtualClock clock([&] { main.poll(); });
  std::vector<int> fired;
  auto a = dispatch::Timer::once(main.executor(), clock, 2s, [&] { fired.push_back(2); });
  auto b = dispatch::Timer::once(main.executor(), clock, 1s, [&] { fired.push_back(1); });
  auto c = dispatch::Timer::once(main.executor(), clock, 3s, [&] { fired.push_back(3); });
  main.poll();
  c = {};
  clock.advance(5s);
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

class Loader : public ObservableObject {
 public:
  Published<std::string> phase{*this, "idle"};
};

TEST(Clock, ModelTasksAndViewTimersShareOneVirtualTime) {
  dispatch::MainExecutor main;
  dispatch::VirtualClock clock([&] { main.poll(); });
  Loader model;
  std::vector<std::string> log;
  // The view model's task: two steps, two seconds apart, on the clock the page test owns.
  auto task = dispatch::spawn(main.executor(), [&]() -> dispatch::Async<void> {
    co_await clock.sleepFor(2s);
    log.push_back("model 2s");
    model.phase = "loading";
    co_await clock.sleepFor(2s);
    log.push_back("model 4s");
    model.phase = "done";
  });
  auto ticks = TimerPublisher::every(3s);
  HeadlessHost h(
      main, clock,
      [&] {
        return Text("phase " + *model.phase).onReceiveValue<TimePoint>(ticks, [&](const TimePoint&) {
          log.push_back("view tick, phase " + model.phase.get());
        });
      },
      {300, 100});
  h.advance(1s);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(h->find(Query::text("phase idle")));
  h.advance(4s);
  EXPECT_EQ(log, (std::vector<std::string>{"model 2s", "view tick, phase loading", "model 4s"}));
  EXPECT_TRUE(h->find(Query::text("phase done")));
  EXPECT_TRUE(task.isFinished());
}

}  // namespace
}  // namespace quarro::platform::ui
