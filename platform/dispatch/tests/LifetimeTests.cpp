// Tasks that hold an owner's guard: never resumed once the owner is gone, whatever they await.
#include "quarro/platform/dispatch/Lifetime.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "Drive.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/SerialQueue.hpp"
#include "quarro/platform/dispatch/TaskGroup.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"

namespace quarro::platform::dispatch {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using asio::ip::tcp;
using testing::driveUntil;

// A reply the test holds back: a loopback connection the task reads one byte from once the test sends it.
struct HeldReply {
  explicit HeldReply(asio::io_context& io)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
  }
  Async<void> await() {
    char byte = 0;
    co_await client.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
  }
  void release() { asio::write(server, asio::buffer("x", 1)); }

  tcp::acceptor acceptor;
  tcp::socket server{acceptor.get_executor()};
  tcp::socket client{acceptor.get_executor()};
};

// What the owner's tasks touch: the steps they got through, kept outside the owner so a test can read them
// after the owner is gone.
struct Trace {
  std::vector<std::string> steps;
  std::weak_ptr<int> frame;  // a local of the task's frame: expired once the frame is freed
};

// An owner whose member a task writes after each await, as a model's state is.
struct Owner {
  explicit Owner(Trace& t) : trace(&t) {}
  ~Owner() { trace->steps.push_back("owner gone"); }
  Async<void> step(std::string name, std::function<Async<void>()> wait) {
    co_await wait();
    trace->steps.push_back(name);  // a use-after-free if this ran on a dead owner
  }
  Trace* trace;
  Lifetime life;
};

class LifetimeTest : public ::testing::Test {
 protected:
  Task start(Owner& owner, std::vector<std::function<Async<void>()>> waits) {
    return spawn(main.executor(), owner.life, [&owner, waits, this]() -> Async<void> {
      auto local = std::make_shared<int>(0);
      trace.frame = local;
      for (std::size_t i = 0; i < waits.size(); ++i)
        co_await owner.step("after wait " + std::to_string(i + 1), waits[i]);
    });
  }
  std::function<Async<void>()> sleep(Clock::Duration d) {
    return [this, d] { return clock.sleepFor(d); };
  }

  MainExecutor main;
  VirtualClock clock{[this] { main.poll(); }};
  Trace trace;
};

TEST_F(LifetimeTest, OwnerGoneWhileAwaitingTimerOrHeldReplyNeverResumes) {
  HeldReply reply(main.context());
  struct Case {
    const char* name;
    std::function<Async<void>()> wait;
    std::function<void()> finishWait;
  };
  const std::vector<Case> cases = {
      {"virtual timer", sleep(10s), [&] { clock.advance(10s); }},
      {"held reply", [&] { return reply.await(); }, [&] { reply.release(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace = {};
    auto owner = std::make_unique<Owner>(trace);
    Task task = start(*owner, {c.wait});
    main.poll();
    ASSERT_FALSE(task.isFinished());
    owner.reset();
    c.finishWait();
    ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
    EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
    EXPECT_EQ(trace.steps, std::vector<std::string>{"owner gone"});
    EXPECT_TRUE(trace.frame.expired());
  }
}

TEST_F(LifetimeTest, OwnerAliveRunsOnAfterEveryAwait) {
  HeldReply reply(main.context());
  Owner owner(trace);
  Task task = start(owner, {sleep(5s), [&] { return reply.await(); }, sleep(0s)});
  main.poll();
  clock.advance(5s);
  EXPECT_EQ(trace.steps, std::vector<std::string>{"after wait 1"});
  reply.release();
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(task.outcome(), TaskOutcome::completed);
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"after wait 1", "after wait 2", "after wait 3"}));
  EXPECT_TRUE(trace.frame.expired());
}

TEST_F(LifetimeTest, TaskAwaitingSeveralTimesStopsAtTheAwaitItIsIn) {
  auto owner = std::make_unique<Owner>(trace);
  Task task = start(*owner, {sleep(1s), sleep(1s), sleep(1s)});
  main.poll();
  clock.advance(1s);
  clock.advance(1s);
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"after wait 1", "after wait 2"}));
  owner.reset();
  clock.advance(1s);
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"after wait 1", "after wait 2", "owner gone"}));
  EXPECT_TRUE(trace.frame.expired());
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(LifetimeTest, OwnerGoneBeforeTheTaskStartsNeverRunsIt) {
  auto owner = std::make_unique<Owner>(trace);
  Task task = start(*owner, {sleep(1s)});
  owner.reset();
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(task.outcome(), TaskOutcome::cancelled);
  EXPECT_EQ(trace.steps, std::vector<std::string>{"owner gone"});
  EXPECT_EQ(clock.sleepers(), 0u);
}

// A task spawned from a guarded one, on its executor or with the owner's guard, stops with the owner; the
// parent awaiting its end is not resumed either, and a task that joins from outside hears of both ends.
TEST_F(LifetimeTest, TaskSpawnedFromAnotherStopsWithTheOwner) {
  auto owner = std::make_unique<Owner>(trace);
  std::optional<Task> inherited, explicitGuard;
  Task parent = spawn(main.executor(), owner->life, [&, o = owner.get()]() -> Async<void> {
    auto executor = co_await asio::this_coro::executor;
    inherited = spawn(executor, [&, o]() -> Async<void> { co_await o->step("inherited child", sleep(2s)); });
    explicitGuard = spawn(main.executor(), o->life,
                          [&, o]() -> Async<void> { co_await o->step("guarded child", sleep(2s)); });
    co_await inherited->join();
    o->trace->steps.push_back("parent after join");
  });
  std::optional<TaskOutcome> joined;
  Task outsider = spawn(main.executor(), [&]() -> Async<void> {
    co_await parent.join();
    joined = co_await explicitGuard->join();
  });
  main.poll();
  clock.advance(1s);
  ASSERT_TRUE(inherited && explicitGuard);
  owner.reset();
  clock.advance(1s);
  ASSERT_TRUE(driveUntil(main, [&] { return outsider.isFinished(); }));
  EXPECT_EQ(inherited->outcome(), TaskOutcome::cancelled);
  EXPECT_EQ(parent.outcome(), TaskOutcome::cancelled);
  EXPECT_EQ(joined, TaskOutcome::cancelled);
  EXPECT_EQ(trace.steps, std::vector<std::string>{"owner gone"});
  EXPECT_EQ(clock.sleepers(), 0u);
}

// A task awaiting two owners' work (a page reloading the list, then the machines) runs on while both live
// and stops at the await it is in when either goes.
TEST_F(LifetimeTest, TaskOfTwoOwnersStopsWhenEitherGoes) {
  struct Case {
    const char* name;
    std::optional<std::size_t> gone;
    TaskOutcome outcome;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"both stay", std::nullopt, TaskOutcome::completed, {"first's step", "second's step"}},
      {"first goes", 0, TaskOutcome::cancelled, {"first's step", "owner gone"}},
      {"second goes", 1, TaskOutcome::cancelled, {"first's step", "owner gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace = {};
    std::vector<std::unique_ptr<Owner>> owners;
    owners.push_back(std::make_unique<Owner>(trace));
    owners.push_back(std::make_unique<Owner>(trace));
    Task task = spawn(main.executor(), owners[0]->life, owners[1]->life,
                      [&, first = owners[0].get(), second = owners[1].get()]() -> Async<void> {
                        co_await first->step("first's step", sleep(1s));
                        co_await second->step("second's step", sleep(1s));
                      });
    main.poll();
    clock.advance(1s);
    if (c.gone) owners[*c.gone].reset();
    clock.advance(1s);
    ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
    EXPECT_EQ(task.outcome(), c.outcome);
    EXPECT_EQ(trace.steps, c.steps);
  }
}

// Work handed to a queue and answered on the task's executor, as a model's file work is: the answer after
// the owner went is dropped with the task.
TEST_F(LifetimeTest, AnswerFromAnotherQueueAfterTheOwnerWentIsDropped) {
  SerialQueue queue("lifetime.tests");
  auto owner = std::make_unique<Owner>(trace);
  auto onQueue = [&]() -> Async<void> {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
          auto held = std::make_shared<decltype(handler)>(std::move(handler));
          queue.async([held] {
            auto executor = asio::get_associated_executor(*held);
            asio::post(executor, [held] { std::move (*held)(); });
          });
        },
        asio::use_awaitable);
  };
  Task task = start(*owner, {onQueue});
  main.poll();
  owner.reset();  // the answer may already be queued on the main executor, not yet run
  ASSERT_TRUE(driveUntil(main, [&] { return task.isFinished(); }));
  EXPECT_EQ(trace.steps, std::vector<std::string>{"owner gone"});
  EXPECT_TRUE(trace.frame.expired());
}

// A callback posted from another thread for an owner that has gone by the time it would run.
TEST_F(LifetimeTest, CallbackPostedForAGoneOwnerDoesNotRun) {
  SerialQueue queue("lifetime.tests");
  auto owner = std::make_unique<Owner>(trace);
  auto executor = guardedExecutor(main.executor(), owner->life);
  auto post = [&](const char* name) {
    queue.sync(
        [&, o = owner.get()] { asio::post(executor, [o, name] { o->trace->steps.push_back(name); }); });
  };
  post("while alive");
  main.poll();
  post("after the owner went");
  owner.reset();
  main.poll();
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"while alive", "owner gone"}));
}

}  // namespace
}  // namespace quarro::platform::dispatch
