// Quitting: the "may I quit" answer is waited for at most two seconds of (virtual) time, and the will-quit
// hook runs once, before the application ends.
#include <gtest/gtest.h>

#include "QuitFlow.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"

namespace quarro::platform::ui {
namespace {

using namespace std::chrono_literals;

// Runs quit requests against a virtual clock whose callback polls the main executor, so waits of
// seconds need no real time. The first test walks a table of answers: the should-quit hook either
// replies at once or keeps a callback for later, and the recorded steps and elapsed time show when
// the request ended. The second destroys the flow while an answer is still pending.
TEST(QuitFlow, WaitsForTheAnswerAtMostTwoSeconds) {
  struct Case {
    const char* name;
    bool asks;
    QuitReply reply;
    std::optional<dispatch::Clock::Duration> answerAfter;  // when `proceed` is called (twice)
    dispatch::Clock::Duration endsAfter;
  };
  for (auto c :
       {Case{"nobody asked", false, QuitReply::now, {}, 0ms}, Case{"at once", true, QuitReply::now, {}, 0ms},
        Case{"answer in time", true, QuitReply::later, 500ms, 500ms},
        Case{"no answer", true, QuitReply::later, {}, 2000ms},
        Case{"late answer", true, QuitReply::later, 3000ms, 2000ms}}) {
    SCOPED_TRACE(c.name);
    dispatch::MainExecutor main;
    dispatch::VirtualClock clock([&] { main.poll(); });
    QuitFlow flow(main.executor(), clock);
    std::vector<std::string> steps;
    std::function<void()> proceed;
    if (c.asks)
      flow.setShouldQuit([&](std::function<void()> p) {
        steps.push_back("asked");
        proceed = p;
        return c.reply;
      });
    flow.setWillQuit([&] { steps.push_back("will quit"); });
    auto start = clock.now();
    std::optional<dispatch::Clock::Duration> endedAfter;
    flow.request([&] {
      steps.push_back("done");
      endedAfter = clock.now() - start;
    });
    // This request arrives while the first may still be waiting. Its callback must stay silent,
    // since the expected steps hold no "second request".
    flow.request([&] { steps.push_back("second request"); });
    main.poll();
    if (c.answerAfter) {
      // For the late answer this moves 3000 ms at once, so the two-second limit ends the request
      // at 2000 ms, before proceed is called.
      clock.advance(*c.answerAfter);
      proceed();
      proceed();
      main.poll();
    }
    clock.advance(5s);
    std::vector<std::string> expected{"will quit", "done"};
    if (c.asks) expected.insert(expected.begin(), "asked");
    EXPECT_EQ(steps, expected);
    ASSERT_TRUE(endedAfter);
    EXPECT_EQ(*endedAfter, c.endsAfter);
  }
}

TEST(QuitFlow, AnAnswerAfterTheApplicationWentDoesNothing) {
  dispatch::MainExecutor main;
  dispatch::VirtualClock clock([&] { main.poll(); });
  // Declared outside the block so that the callback outlives the flow and can be called after its
  // destruction.
  std::function<void()> proceed;
  {
    QuitFlow flow(main.executor(), clock);
    flow.setShouldQuit([&](std::function<void()> p) {
      proceed = p;
      return QuitReply::later;
    });
    flow.request([] {});
  }
  proceed();
  main.poll();
  clock.advance(3s);
}

}  // namespace
}  // namespace quarro::platform::ui
