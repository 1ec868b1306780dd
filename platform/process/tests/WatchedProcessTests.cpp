// Callbacks report output as it comes, the end of each stream, and the exit last; terminate and
// clearExitHandler behave as the tunnel registry needs.
#include "quarro/platform/process/WatchedProcess.hpp"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarro::platform::process {
namespace {

using namespace std::chrono_literals;

// Everything the callbacks reported, in order, as short event texts.
class Recorder {
 public:
  // The handlers keep a pointer to this recorder, so it must outlive the watched process. The
  // tests declare it first, which makes it the last to be destroyed.
  WatchedProcess::Handlers handlers() {
    return {
        .onStandardOutput =
            [this](std::string_view c) { add(c.empty() ? "out:end" : "out:" + std::string(c)); },
        .onStandardError =
            [this](std::string_view c) { add(c.empty() ? "err:end" : "err:" + std::string(c)); },
        .onExit =
            [this](ExitStatus s) {
              // Code 5 becomes "exit:5" and an end by SIGTERM becomes "signal:15", so the two
              // kinds cannot be mixed up.
              add((s.reason == ExitStatus::Reason::exited ? "exit:" : "signal:") + std::to_string(s.number));
            },
    };
  }
  // Runs on the watcher thread while the test thread reads the events, hence the lock.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // Waits until an event starting with `prefix` arrived; answers all events so far.
  std::vector<std::string> waitFor(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    // Gives up after 10 seconds and returns what has arrived, so the caller has to check the
    // events and cannot take the awaited one for granted.
    changed_.wait_for(lock, 10s, [&] {
      for (auto& e : events_) {
        if (e.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
    return events_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

LaunchOptions shell(std::string script) {
  return LaunchOptions{.program = "sh", .arguments = {"-c", std::move(script)}, .standardInput = Stdio::null};
}

TEST(WatchedProcess, ReportsOutputEndsAndThenTheExit) {
  Recorder recorder;
  auto child = WatchedProcess::start(shell("printf out; printf err >&2; exit 5"), recorder.handlers());
  ASSERT_TRUE(child);
  auto events = recorder.waitFor("exit:");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "exit:5");
  std::string out, err;
  bool outEnded = false, errEnded = false;
  // A stream may arrive in several chunks and the two streams may interleave, so the pieces are
  // joined per stream and just the exit has a fixed place. substr(4) cuts off the "out:" or "err:"
  // prefix.
  for (auto& e : events) {
    if (e == "out:end") outEnded = true;
    if (e == "err:end") errEnded = true;
    if (e.rfind("out:", 0) == 0 && e != "out:end") out += e.substr(4);
    if (e.rfind("err:", 0) == 0 && e != "err:end") err += e.substr(4);
  }
  EXPECT_EQ(out, "out");
  EXPECT_EQ(err, "err");
  EXPECT_TRUE(outEnded);
  EXPECT_TRUE(errEnded);
  // The exit is reported after the child was waited for, so it can no longer count as running
  // here.
  EXPECT_FALSE((*child)->isRunning());
}

TEST(WatchedProcess, TerminateEndsTheChildWithTheSignal) {
  Recorder recorder;
  auto child =
      WatchedProcess::start(LaunchOptions{.program = "sleep", .arguments = {"30"}}, recorder.handlers());
  ASSERT_TRUE(child);
  EXPECT_TRUE((*child)->isRunning());
  (*child)->terminate();
  // terminate() reaps the child on the test thread, yet the watcher must still report the signal.
  auto events = recorder.waitFor("signal:");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "signal:" + std::to_string(SIGTERM));
}

TEST(WatchedProcess, ClearedExitHandlerIsNotCalled) {
  Recorder recorder;
  auto child = WatchedProcess::start(shell("echo hi; exec sleep 30"), recorder.handlers());
  ASSERT_TRUE(child);
  // The first output shows that the child is running before the handler is cleared.
  recorder.waitFor("out:hi");
  (*child)->clearExitHandler();
  (*child)->terminate();
  recorder.waitFor("out:end");
  // Allows 200 rounds of 5 ms, about one second. The reset below joins the watcher, so no callback
  // can add an event while the list is checked.
  for (int i = 0; i < 200 && (*child)->isRunning(); ++i) std::this_thread::sleep_for(5ms);
  child->reset();
  for (auto& e : recorder.events()) EXPECT_NE(e.rfind("signal:", 0), 0u) << e;
}

TEST(WatchedProcess, DroppingTheWatcherEndsAChildThatStillRuns) {
  Recorder recorder;
  auto child = WatchedProcess::start(shell("exec sleep 30"), recorder.handlers());
  ASSERT_TRUE(child);
  // Taken before the reset, which destroys the object that knows the pid.
  pid_t pid = (*child)->pid();
  child->reset();
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST(WatchedProcess, InputPipeFeedsTheChild) {
  Recorder recorder;
  auto child = WatchedProcess::start(LaunchOptions{.program = "cat"}, recorder.handlers());
  ASSERT_TRUE(child);
  // The four bytes go out in one write and fit the watcher's buffer, so they come back as one
  // "out:ping". cat ends when its input closes, so without closeInput no exit would arrive.
  ASSERT_TRUE((*child)->writeInput("ping"));
  (*child)->closeInput();
  auto events = recorder.waitFor("exit:");
  EXPECT_EQ(events.front(), "out:ping");
  EXPECT_EQ(events.back(), "exit:0");
  // The descriptor is -1 after closeInput, so this fails before a write is tried.
  EXPECT_FALSE((*child)->writeInput("late"));
}

TEST(WatchedProcess, StartFailureIsAnError) {
  Recorder recorder;
  auto child =
      WatchedProcess::start(LaunchOptions{.program = "quarro-no-such-program-here"}, recorder.handlers());
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().code, ProcessErrorCode::notFound);
}

}  // namespace
}  // namespace quarro::platform::process
