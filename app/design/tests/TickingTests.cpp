// The ticking modifier: the caller's time is set when the view appears and at every timer tick, never in
// between; the first timer stays.
#include "DesignTestSupport.hpp"
#include "design/Ticking.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Setting `shown` to false takes the ticking text out of the view, and `rebuilds` above 0 makes
// the next build hand over the one-second timer.
class Page : public ObservableObject {
 public:
  Published<bool> shown{*this, true};
  Published<int> rebuilds{*this, 0};
};

TEST(Ticking, SetsNowOnAppearAndEveryTick) {
  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock([&] { main.poll(); });
  Page page;
  TimePoint now{};
  int writes = 0;
  auto every30 = TimerPublisher::every(30s);
  auto every1 = TimerPublisher::every(1s);
  // The setter counts every write, so a repeated write of the same time would still show up in
  // `writes`.
  auto nowBinding = Binding<TimePoint>([&] { return now; },
                                       [&](TimePoint t) {
                                         now = t;
                                         ++writes;
                                       });
  HeadlessHost h(main, clock,
                 [&] {
                   // A later build hands over a faster timer: it must be ignored.
                   auto timer = *page.rebuilds > 0 ? every1 : every30;
                   if (!*page.shown) return Text("away");
                   return Text("uptime").modifier(Ticking{nowBinding, timer});
                 },
                 {200, 100});
  auto start = clock.wallNow();
  struct Step {
    std::string what;
    Duration advance;
    int writes;
    Duration nowSinceStart;
  };
  // The rows run in order on one page and one clock, so writes and offsets are running totals: 29
  // s and 1 s reach the first tick at 30 s, two steps of 15 s reach the next at 60 s. The 600 s
  // away add no write, and coming back writes at once, at 660 s.
  for (auto& s : std::vector<Step>{{"on appear", 0s, 1, 0s},
                                   {"29 s later", 29s, 1, 0s},
                                   {"30 s", 1s, 2, 30s},
                                   {"a rebuild with another timer", 0s, 2, 30s},
                                   {"45 s", 15s, 2, 30s},
                                   {"60 s", 15s, 3, 60s},
                                   {"gone", 0s, 3, 60s},
                                   {"10 minutes away", 600s, 3, 60s},
                                   {"back", 0s, 4, 660s},
                                   {"30 s after coming back", 30s, 5, 690s}}) {
    if (s.what == "a rebuild with another timer") page.rebuilds = 1;
    if (s.what == "gone") page.shown = false;
    // `rebuilds` returns to 0 before the view does, so the new appearance takes the 30-second
    // timer. Left at 1, it would take the faster one and the last row would count too many writes.
    if (s.what == "back") {
      page.rebuilds = 0;
      page.shown = true;
    }
    // Settling first lets the page change take effect before the clock moves.
    h.settle();
    h.advance(s.advance);
    EXPECT_EQ(writes, s.writes) << s.what;
    EXPECT_EQ(now - start, s.nowSinceStart) << s.what;
  }
  EXPECT_EQ(every1->activeSubscribers(), 0);
  page.shown = false;
  h.settle();
  EXPECT_EQ(every30->activeSubscribers(), 0);  // the timer stops with the view
}

}  // namespace
}  // namespace quarro::app
