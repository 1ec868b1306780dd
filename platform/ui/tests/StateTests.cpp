// State: view-local state by identity, observable models and coalesced rebuilds, lifecycle, tasks and timers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::platform::ui {
namespace {

// Checks how views keep state, follow models and run work while shown. Most tests build a
// HeadlessHost from a closure that reads a Model, change the model, then settle the host and look
// for the resulting text or log entries. The helper components hold their own counters or strings,
// so a label reveals whether state was kept or started afresh. Later tests cover tasks, timers,
// subjects, environment values and bindings. Locals captured by reference are declared before the
// host, so they outlive the closures that use them.
class Model : public ObservableObject {
 public:
  Published<int> count{*this, 0};
  Published<std::string> title{*this, "first"};
};

// Builds a button whose label shows its id and count, so a test can click it and read its state
// through the same text. The explicit id ties the count to the name instead of the row's position.
View counter(const std::string& id) {
  return Component(
             [id](BuildContext& ctx) {
               auto n = ctx.state(0);
               // The click handler captures n by value because it runs after this build function
               // has returned. It still writes the stored state, which the next build reads.
               return Button([n] { n.set(n.get() + 1); }, Text(id + ":" + std::to_string(n.get())));
             },
             "Counter")
      .id(id);
}

TEST(ViewState, SurvivesRebuildsAndFollowsIdentity) {
  Model model;
  HeadlessHost h(
      [&] {
        std::vector<View> rows;
        if (*model.count > 0) rows.push_back(Text("header"));
        rows.push_back(counter("a"));
        if (*model.count < 2) rows.push_back(counter("b"));
        return VStack(rows);
      },
      {300, 200});
  // Finding "a:1" on the next line already needs the label from this click, although no settle
  // stands between them. After three clicks a holds 2 and b holds 1.
  h->click(Query::text("a:0"));
  h->click(Query::text("a:1"));
  h->click(Query::text("b:0"));
  EXPECT_TRUE(h->find(Query::text("a:2")));
  model.count = 1;  // a header is inserted above: identity by id keeps both counters
  h.settle();
  EXPECT_TRUE(h->find(Query::text("a:2")));
  EXPECT_TRUE(h->find(Query::text("b:1")));
  model.count = 2;  // b leaves: its state goes with it
  h.settle();
  // The b row returns here with the same id but shows 0 instead of its former 1, while a, which
  // never left, still shows 2.
  model.count = 0;
  h.settle();
  EXPECT_TRUE(h->find(Query::text("b:0")));
  EXPECT_TRUE(h->find(Query::text("a:2")));
}

// Starts as "new" and turns to "read" when clicked, so its text tells a kept state from a fresh
// one. Its state is a string where the counter's is an int, which makes a mix-up between the two
// visible.
View notice() {
  return Component(
      [](BuildContext& ctx) {
        auto text = ctx.state(std::string("new"));
        return Button([text] { text.set("read"); }, Text("notice " + text.get()));
      },
      "Notice");
}

View taps() {
  return Component(
      [](BuildContext& ctx) {
        auto n = ctx.state(0);
        return Button([n] { n.set(n.get() + 1); }, Text("taps " + std::to_string(n.get())));
      },
      "Taps");
}

TEST(ViewState, ConditionalSiblingDoesNotTakeAnothersState) {
  // Built without ids: the notice comes and goes above the counter, which keeps its count all along, and the
  // notice never sees the counter's state.
  Model model;
  HeadlessHost h(
      [&] {
        std::vector<View> rows;
        // The notice shifts the counter from the first row to the second, so matching by position
        // alone would pair the counter with the notice's state.
        if (*model.count > 0) rows.push_back(notice());
        rows.push_back(taps());
        rows.push_back(Text("footer"));
        return VStack(rows);
      },
      {300, 200});
  h->click(Query::text("taps 0"));
  h->click(Query::text("taps 1"));
  model.count = 1;
  h.settle();
  EXPECT_TRUE(h->find(Query::text("notice new")));
  EXPECT_TRUE(h->find(Query::text("taps 2")));
  // Turns the notice's state to "read" just before it leaves. When it comes back at count 2 it
  // must read "new" again, which proves that the old state was dropped.
  h->click(Query::text("notice new"));
  model.count = 0;
  h.settle();
  EXPECT_TRUE(h->find(Query::text("taps 2")));
  model.count = 2;
  h.settle();
  EXPECT_TRUE(h->find(Query::text("notice new")));
  EXPECT_TRUE(h->find(Query::text("taps 2")));
}

TEST(ViewState, UnnamedComponentsSwappedInOnePlaceStartAfresh) {
  Model model;
  HeadlessHost h(
      [&] {
        // The two components have neither a name nor an id and take the same place in turn. One
        // keeps an int and the other a string, so reusing the old slot would hand the second a
        // value of the wrong type.
        if (*model.count == 0)
          return Component(
              [](BuildContext& ctx) { return Text("count " + std::to_string(ctx.state(7).get())); });
        return Component(
            [](BuildContext& ctx) { return Text("name " + ctx.state(std::string("fresh")).get()); });
      },
      {300, 100});
  EXPECT_TRUE(h->find(Query::text("count 7")));
  model.count = 1;
  h.settle();
  EXPECT_TRUE(h->find(Query::text("name fresh")));
}

TEST(ViewState, ChangesCoalesceIntoOneRebuildPerFrame) {
  Model model;
  HeadlessHost h([&] { return Text(std::to_string(*model.count) + " " + *model.title); }, {300, 100});
  int before = h->rebuildCount();
  // These hundred writes and the title change must leave the rebuild count alone until update
  // runs. The first update then builds once with the last values, "100 second", and the second
  // update finds nothing to do.
  for (int i = 1; i <= 100; ++i) model.count = i;
  model.title = "second";
  EXPECT_EQ(h->rebuildCount(), before);
  h->update();
  h->update();
  EXPECT_EQ(h->rebuildCount(), before + 1);
  EXPECT_TRUE(h->find(Query::text("100 second")));
}

TEST(ViewState, UnreadModelDoesNotRebuild) {
  Model read, unread;
  HeadlessHost h([&] { return Text(std::to_string(*read.count)); }, {300, 100});
  int before = h->rebuildCount();
  // The closure reads only the other model, so this write must not cause a rebuild even after
  // settling.
  unread.count = 5;
  h.settle();
  EXPECT_EQ(h->rebuildCount(), before);
}

TEST(Lifecycle, AppearDisappearAndChangeNotAtFirstDisplay) {
  Model model;
  std::vector<std::string> log;
  HeadlessHost h(
      [&] {
        // The observed value is the count itself, and the handler gets the old and new values. The
        // first display logs no change; the jump from 1 to 3 is reported as one step.
        std::vector<View> rows{Text("always").onChange<int>(*model.count, [&](const int& o, const int& n) {
          log.push_back("change " + std::to_string(o) + "->" + std::to_string(n));
        })};
        if (*model.count < 3)
          rows.push_back(Text("child").onAppear([&] { log.push_back("appear"); }).onDisappear([&] {
            log.push_back("disappear");
          }));
        return VStack(rows);
      },
      {300, 100});
  EXPECT_EQ(log, (std::vector<std::string>{"appear"}));
  model.count = 1;
  h.settle();
  // This one write both removes the child and changes the observed value. The expected log fixes
  // the order: "disappear" comes before "change 1->3".
  model.count = 3;
  h.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"appear", "change 0->1", "disappear", "change 1->3"}));
}

TEST(Tasks, RestartOnIdChangeAndCancelOnDisappear) {
  Model model;
  std::vector<std::string> log;
  HeadlessHost* hp = nullptr;
  HeadlessHost h(
      [&] {
        if (*model.count >= 10) return Text("gone");
        auto id = std::to_string(*model.count);
        // The id is captured by value so that each task logs the id it was started with, even when
        // a later build has moved on. The captures live in the lambda object and not in the
        // coroutine frame, so that object must stay alive while the task is suspended.
        return Text("task " + id).task(id, [&log, id]() -> boost::asio::awaitable<void> {
          log.push_back("start " + id);
          // The hour is far longer than the test runs, so in practice the wait ends by
          // cancellation, which use_awaitable reports as a system_error.
          boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
          try {
            co_await t.async_wait(boost::asio::use_awaitable);
            log.push_back("done " + id);
          } catch (const boost::system::system_error&) {
            log.push_back("cancelled " + id);
          }
        });
      },
      {300, 100});
  hp = &h;
  (void)hp;
  h.settle();
  model.title = "same id";
  h.settle();
  model.count = 1;
  h.settle();
  model.count = 10;
  h.settle();
  // The old task sees its cancellation at its next suspension, after the new one started.
  EXPECT_EQ(log, (std::vector<std::string>{"start 0", "start 1", "cancelled 0", "cancelled 1"}));
}

TEST(Tasks, FinishedTaskLeavesOrRestartsSafely) {
  Model model;
  std::vector<std::string> log;
  HeadlessHost h(
      [&] {
        if (*model.count >= 10) return Text("gone");
        auto id = std::to_string(*model.count);
        // This task ends without ever suspending, so both the id change and the view's departure
        // meet a task that is already over. Neither may fail or run it again.
        return Text("task " + id).task(id, [&log, id]() -> boost::asio::awaitable<void> {
          log.push_back("ran " + id);
          co_return;
        });
      },
      {300, 100});
  h.settle();
  model.count = 1;  // a new id replaces a task that already ended
  h.settle();
  model.count = 10;  // and the view leaves
  h.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"ran 0", "ran 1"}));
}

// A view's task that awaits a model's work holds the model's guard: while the view stays on screen, the
// task ends with the model and never runs on past its await.
TEST(Tasks, TaskOfAnOwnerEndsWithTheOwner) {
  dispatch::MainExecutor main;
  dispatch::VirtualClock clock([&] { main.poll(); });
  std::vector<std::string> log;
  auto owner = std::make_unique<dispatch::Lifetime>();
  // The guard is taken from the owner before the host exists and stays valid to hold after the
  // owner is destroyed.
  const dispatch::LifetimeGuard guard = *owner;
  Model model;
  HeadlessHost h(main, clock,
                 [&] {
                   return Text("shown " + std::to_string(*model.count))
                       .task("t", guard, [&]() -> boost::asio::awaitable<void> {
                         log.push_back("start");
                         co_await clock.sleepFor(std::chrono::seconds(1));
                         log.push_back("woke");
                       });
                 },
                 {200, 100});
  ASSERT_EQ(log, (std::vector<std::string>{"start"}));
  // The owner goes while the task sleeps. The two seconds that follow pass its one-second wake-up,
  // yet "woke" must not be logged.
  owner.reset();
  clock.advance(std::chrono::seconds(2));
  // Forces a rebuild with the same task id and a guard whose owner is gone. The view must still
  // update, and the log must not gain a second "start".
  model.count = 1;
  h.settle();
  EXPECT_TRUE(h->find(Query::text("shown 1")));
  EXPECT_EQ(log, (std::vector<std::string>{"start"}));
}

TEST(Tasks, CancelledWhileRunningLeavesSharedExecutorSafe) {
  // Two windows on one main executor and clock. The first one's task is cancelled (its window goes, or its
  // view leaves) while the task waits, or in the very turn its wait ends; then the executor and the second
  // window go on. Nothing left queued may reach the cancelled task's freed state.
  enum class Wait { timer, clock, gateOpening };
  enum class Ending { hostGoes, viewLeaves };
  struct Case {
    std::string name;
    Wait wait;
    Ending ending;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"host goes, task on an asio timer", Wait::timer, Ending::hostGoes, {"start", "cancelled"}},
      {"host goes, task asleep on the clock", Wait::clock, Ending::hostGoes, {"start", "cancelled"}},
      {"host goes as the task wakes", Wait::gateOpening, Ending::hostGoes, {"start", "woke"}},
      {"view leaves, task on an asio timer", Wait::timer, Ending::viewLeaves, {"start", "cancelled"}},
      {"view leaves as the task wakes", Wait::gateOpening, Ending::viewLeaves, {"start", "woke"}},
  };
  for (const auto& c : cases) {
    dispatch::MainExecutor main;
    dispatch::VirtualClock clock([&] { main.poll(); });
    // The gate lives on the shared context and outside both hosts, so its completion can still be
    // queued after the first host is destroyed.
    boost::asio::steady_timer gate(main.context(), std::chrono::hours(1));
    std::vector<std::string> log;
    Model shown, other;
    // The body captures locals by reference and is itself a local declared before both hosts, so
    // it outlives the tasks that run it.
    auto body = [&]() -> boost::asio::awaitable<void> {
      log.push_back("start");
      try {
        if (c.wait == Wait::timer) {
          boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
          co_await t.async_wait(boost::asio::use_awaitable);
        } else if (c.wait == Wait::clock) {
          co_await clock.sleepFor(std::chrono::hours(1));
        } else {
          // With as_tuple a cancelled wait returns its error code instead of throwing. The body
          // therefore carries on to log "woke" after gate.cancel().
          co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        }
        log.push_back("woke");
      } catch (const boost::system::system_error&) {
        log.push_back("cancelled");
        // Passing the exception on makes the cancelled task end with an error, so that path out of
        // a task is covered as well.
        throw;
      }
    };
    // Held by pointer so that the host can be destroyed in the middle of a case while the
    // executor, the clock and the second host live on.
    auto first = std::make_unique<HeadlessHost>(
        main, clock, [&] { return *shown.count ? Text("gone") : Text("first").task("t", body); },
        Size{200, 100});
    HeadlessHost second(main, clock, [&] { return Text("second " + std::to_string(*other.count)); },
                        {200, 100});
    ASSERT_EQ(log, (std::vector<std::string>{"start"})) << c.name;
    if (c.wait == Wait::gateOpening) gate.cancel();  // the wake-up is queued, not yet run
    if (c.ending == Ending::hostGoes) {
      first.reset();
    } else {
      shown.count = 1;
      first->window().update();
    }
    main.poll();
    // Moves the clock past the one-hour sleep, so a wake-up left behind by the cancelled task
    // would come due here.
    clock.advance(std::chrono::hours(2));
    other.count = 1;
    second.settle();
    EXPECT_TRUE(second->find(Query::text("second 1"))) << c.name;
    if (first) {
      EXPECT_TRUE((*first)->find(Query::text("gone"))) << c.name;
    }
    EXPECT_EQ(log, c.log) << c.name;
  }
}

TEST(Timers, ReceiveTicksOnlyWhileShown) {
  auto timer = TimerPublisher::every(std::chrono::seconds(30));
  Model model;
  std::vector<TimePoint> ticks;
  HeadlessHost h(
      [&] {
        if (*model.count) return Text("hidden");
        return Text("ticking").onReceiveValue<TimePoint>(timer,
                                                         [&](const TimePoint& t) { ticks.push_back(t); });
      },
      {300, 100});
  auto start = h.clock().wallNow();
  h.advance(std::chrono::seconds(29));
  EXPECT_TRUE(ticks.empty());
  // Together with the 29 seconds before, this makes 91 seconds, so ticks fall due at 30, 60 and 90
  // and three are expected.
  h.advance(std::chrono::seconds(62));
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0] - start, std::chrono::seconds(30));
  EXPECT_EQ(timer->activeSubscribers(), 1);
  model.count = 1;
  h.settle();
  // Leaving the screen must end the subscription itself, not just ignore ticks. The five minutes
  // that follow then add nothing to the three already received.
  EXPECT_EQ(timer->activeSubscribers(), 0);
  h.advance(std::chrono::minutes(5));
  EXPECT_EQ(ticks.size(), 3u);
}

TEST(Timers, SubjectDeliversToLatestHandler) {
  auto subject = Subject<std::string>::make();
  Model model;
  std::vector<std::string> got;
  HeadlessHost h(
      [&] {
        auto suffix = std::to_string(*model.count);
        // The suffix is captured by value at build time, so it shows which build's handler ran.
        // "a" meets the handler from count 0 and "b" the one from count 1, giving "a0" and "b1".
        return Text("x").onReceiveValue<std::string>(
            subject, [&got, suffix](const std::string& v) { got.push_back(v + suffix); });
      },
      {100, 100});
  subject->send("a");
  model.count = 1;
  h.settle();
  subject->send("b");
  EXPECT_EQ(got, (std::vector<std::string>{"a0", "b1"}));
}

// An environment key is a type that names its value type and supplies a default, which is read
// where no enclosing view sets the key.
struct AccentKey {
  using Value = std::string;
  static Value defaultValue() { return "none"; }
};

TEST(EnvironmentValues, CustomKeysFlowDown) {
  auto reader =
      Component([](BuildContext& ctx) { return Text("key=" + ctx.environment().get<AccentKey>()); });
  HeadlessHost h(
      [&] {
        // The same reader is placed twice, outside and inside the inner stack. Only the inner one
        // sees "set", so the value flows down and not to siblings.
        return VStack({reader, VStack({reader}).environment<AccentKey>("set")});
      },
      {300, 100});
  EXPECT_TRUE(h->find(Query::text("key=none")));
  EXPECT_TRUE(h->find(Query::text("key=set")));
}

TEST(Bindings, DerivedBindingWritesThrough) {
  std::optional<std::string> message = "boom";
  auto base = Binding<std::optional<std::string>>::to(message);
  // The second function gets the current message and the new flag and returns the message to
  // store. True keeps what is there, so "boom" survives; false clears it.
  auto flag =
      base.map<bool>([](const std::optional<std::string>& m) { return m.has_value(); },
                     [](const std::optional<std::string>& m, bool v) { return v ? m : std::nullopt; });
  EXPECT_TRUE(flag.get());
  flag.set(true);
  EXPECT_EQ(message, "boom");
  flag.set(false);
  EXPECT_FALSE(message);
}

}  // namespace
}  // namespace quarro::platform::ui
