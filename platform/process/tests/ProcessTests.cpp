// Starting, feeding, draining, waiting for and ending children, through the blocking and awaitable runs.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quarro/platform/process/Process.hpp"
#include "quarro/platform/process/Run.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::process {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

// Runs small real programs and shell scripts and checks what comes back: the output bytes, the
// exit status or the error code. The scripts make each situation happen on purpose, such as a
// child that ignores SIGTERM, exits without reading or outlives its starter. The awaitable run is
// driven through runOnLoop, which gives each call an io_context of its own. Tests about processes
// that end in the background poll with a deadline, so a failure shows as a failed check and not as
// a hang.
LaunchOptions shell(std::string script) {
  return LaunchOptions{.program = "sh", .arguments = {"-c", std::move(script)}};
}

std::string randomBytes(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated. Zero bytes can
  // occur, so handling the data as C strings would show up.
  std::mt19937 rng(42);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

using quarro::testing::TempDir;

// Runs one awaitable to its end on a fresh io_context, as the main thread would.
template <typename T>
T runOnLoop(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    // An exception thrown here leaves through io.run() and reaches the test. Without one, result
    // is set by the time run() returns, because the loop ends when no work is left.
    if (e) std::rethrow_exception(e);
    result = std::move(value);
  });
  io.run();
  return std::move(*result);
}

TEST(Run, EchoesStandardInputToStandardOutput) {
  auto result = run(LaunchOptions{.program = "cat"}, "hello\nworld");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->standardOutput, "hello\nworld");
  EXPECT_EQ(result->standardError, "");
  EXPECT_TRUE(result->status.success());
}

// tee copies 4 << 20 = 4194304 bytes to both outputs, far more than a pipe holds. A parent that
// wrote all input before reading would block on a full input pipe while tee blocks on a full
// output pipe.
TEST(Run, LargeInputAndBothOutputsDoNotDeadlock) {
  const auto input = randomBytes(4 << 20);
  auto result = run(shell("tee /dev/stderr"), input);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->status.success());
  EXPECT_EQ(result->standardOutput.size(), input.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(result->standardOutput == input);
  EXPECT_TRUE(result->standardError == input);
}

TEST(Run, ExitCodesAndSignalsAreDistinct) {
  struct Case {
    const char* script;
    ExitStatus expected;
  };
  // $$ is the shell's own pid, so the kill scripts end the shell by a signal and leave no exit
  // code. 255 is the largest code that fits the eight bits a parent gets to see.
  const Case cases[] = {
      {"exit 0", ExitStatus::exited(0)},
      {"exit 3", ExitStatus::exited(3)},
      {"exit 255", ExitStatus::exited(255)},
      {"kill -KILL $$", ExitStatus::signaled(SIGKILL)},
      {"kill -TERM $$", ExitStatus::signaled(SIGTERM)},
      {"exit 9", ExitStatus::exited(9)},  // the number of SIGKILL, but an exit code
  };
  for (const auto& c : cases) {
    auto result = run(shell(c.script));
    ASSERT_TRUE(result) << c.script;
    EXPECT_EQ(result->status, c.expected) << c.script;
  }
}

// The shell exits without reading the 1 << 20 = 1048576 bytes, so writing runs into a closed pipe.
// The run must still return the child's code 4, and no SIGPIPE may end the test program.
TEST(Run, ChildThatStopsReadingDoesNotHurtTheParent) {
  auto result = run(shell("exit 4"), randomBytes(1 << 20));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, ExitStatus::exited(4));
}

TEST(Run, EnvironmentCanBeInheritedExtendedOverriddenAndTrimmed) {
  ::setenv("QUARRO_TEST_INHERITED", "parent", 1);
  ::setenv("QUARRO_TELEMETRY", "1", 1);
  ::setenv("QUARRO_TEST_REMOVED", "gone", 1);
  // ${NAME-unset} gives the word unset when the variable is absent but not when it is empty, so a
  // removed variable differs from a blank one.
  auto options = shell(
      "printf '%s|%s|%s|%s' \"$QUARRO_TEST_INHERITED\" \"$QUARRO_TELEMETRY\" "
      "\"${QUARRO_TEST_REMOVED-unset}\" \"$QUARRO_TEST_ADDED\"");
  options.setEnvironment = {{"QUARRO_TELEMETRY", "0"}, {"QUARRO_TEST_ADDED", "a b;c"}};
  options.removeEnvironment = {"QUARRO_TEST_REMOVED"};
  auto result = run(options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "parent|0|unset|a b;c");

  // env prints its whole environment, so one inherited variable too many would break the
  // comparison. The full path avoids a search through PATH.
  LaunchOptions only{
      .program = "/usr/bin/env", .inheritEnvironment = false, .setEnvironment = {{"ONLY", "1"}}};
  auto bare = run(only);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->standardOutput, "ONLY=1\n");
  ::unsetenv("QUARRO_TEST_INHERITED");
  ::unsetenv("QUARRO_TELEMETRY");
  ::unsetenv("QUARRO_TEST_REMOVED");
}

TEST(Run, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // printf repeats its format for each argument, and the empty last one adds a lone bar, hence the
  // two bars at the end. A shell in between would have expanded $HOME and run id.
  auto result =
      run(LaunchOptions{.program = "printf", .arguments = {"%s|", "$HOME", "a b", "`id`", ";", ""}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "$HOME|a b|`id`|;||");
}

TEST(Run, WorkingDirectoryIsApplied) {
  TempDir dir;
  auto options = LaunchOptions{.program = "pwd", .workingDirectory = dir.path()};
  auto result = run(options);
  ASSERT_TRUE(result);
  // The last character is the newline pwd adds. canonical resolves symbolic links in the temporary
  // path, since pwd reports the resolved directory.
  EXPECT_EQ(fs::path(result->standardOutput.substr(0, result->standardOutput.size() - 1)),
            fs::canonical(dir.path()));
}

TEST(Run, OnlyStandardDescriptorsReachTheChild) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 0);
  // The test is done by the shell itself, so /proc/self/fd shows the descriptors that the child
  // received.
  auto result =
      run(shell("[ -e /proc/self/fd/" + std::to_string(leaky) + " ] && echo leaked || echo closed"));
  ::close(leaky);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "closed\n");
}

TEST(Run, StartFailuresAreClearErrors) {
  TempDir dir;
  // The file exists but mode 0644 has no execute bit, so the start must fail with permissionDenied
  // and not with notFound.
  auto plain = dir.path() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    LaunchOptions options;
    ProcessErrorCode expected;
  };
  // In the last case the program itself can be found, so the missing directory is what the error
  // has to report.
  const Case cases[] = {
      {LaunchOptions{.program = "quarro-no-such-program-here"}, ProcessErrorCode::notFound},
      {LaunchOptions{.program = "/nonexistent/bin/tool"}, ProcessErrorCode::notFound},
      {LaunchOptions{.program = ""}, ProcessErrorCode::notFound},
      {LaunchOptions{.program = plain.string()}, ProcessErrorCode::permissionDenied},
      {LaunchOptions{.program = "pwd", .workingDirectory = dir.path() / "missing"},
       ProcessErrorCode::badWorkingDirectory},
  };
  for (const auto& c : cases) {
    auto result = run(c.options);
    ASSERT_FALSE(result) << c.options.program;
    EXPECT_EQ(result.error().code, c.expected) << c.options.program;
    EXPECT_NE(result.error().message.find(c.options.program), std::string::npos) << result.error().message;
  }
}

TEST(Process, TerminateEndsASleepingChild) {
  auto child = Process::start(LaunchOptions{.program = "sleep", .arguments = {"30"}});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->isRunning());
  EXPECT_FALSE(child->tryWait());
  // sleep does not catch SIGTERM, so it ends well within the five seconds and the status names
  // SIGTERM, not SIGKILL.
  auto status = child->terminate(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::signaled(SIGTERM));
  EXPECT_FALSE(child->isRunning());
  EXPECT_TRUE(child->terminate());  // no effect once reaped
}

TEST(Process, TerminateKillsAChildThatIgnoresTheRequest) {
  // An ignored signal stays ignored across exec, so sleep inherits the deafness to SIGTERM.
  // Reading the first byte of "ready" below keeps terminate from coming before the trap.
  auto options = shell("trap '' TERM; echo ready; exec sleep 30");
  options.standardInput = Stdio::null;
  auto child = Process::start(options);
  ASSERT_TRUE(child);
  char c;
  ASSERT_EQ(::read(child->standardOutput(), &c, 1), 1);  // the trap is set
  auto status = child->terminate(100ms);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::signaled(SIGKILL));
}

TEST(Process, NullStreamsGiveNoPipes) {
  auto child = Process::start(LaunchOptions{.program = "true",
                                            .standardInput = Stdio::null,
                                            .standardOutput = Stdio::null,
                                            .standardError = Stdio::null});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->standardInput(), -1);
  EXPECT_EQ(child->standardOutput(), -1);
  EXPECT_EQ(child->standardError(), -1);
  // Comparing the whole result checks in one step that the wait succeeded and that the code is 0.
  EXPECT_EQ(child->wait(), ExitStatus::exited(0));
}

TEST(Process, OutputCanJoinTheParentsStandardError) {
  int sink[2];
  // Close-on-exec keeps both ends of this pipe out of the child. The copy that dup2 puts on
  // descriptor 2 does not carry the flag, so it is the one that gets through.
  ASSERT_EQ(::pipe2(sink, O_CLOEXEC), 0);
  const int savedError = ::dup(STDERR_FILENO);
  ::dup2(sink[1], STDERR_FILENO);
  // The result is checked only after standard error is put back: a failed ASSERT returns at once
  // and would leave the later test output in the pipe.
  auto ran = run(LaunchOptions{.program = "sh",
                               .arguments = {"-c", "echo said; echo warned >&2"},
                               .standardInput = Stdio::null,
                               .standardOutput = Stdio::parentError,
                               .standardError = Stdio::parentError});
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);
  ::close(sink[1]);
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->standardOutput, "");
  std::string seen(64, '\0');
  // Both lines are in the pipe by now, 5 + 7 = 12 bytes, so one read of up to 64 takes them. A
  // failed read gives -1, which max turns into an empty text.
  seen.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(sink[0], seen.data(), seen.size()))));
  ::close(sink[0]);
  EXPECT_EQ(seen, "said\nwarned\n");
}

// True once the process is gone for good: ended and reaped, so no zombie is left behind.
bool reapedWithin(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A zombie keeps its /proc entry until it is reaped, so a missing entry proves more than the
    // end of the process.
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Process, DetachedChildOutlivesItsStarterInASessionOfItsOwn) {
  TempDir dir;
  const auto ready = dir.path() / "ready";
  const auto done = dir.path() / "done";
  // The starter is a child of this test that starts the detached one and ends at once.
  pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  // The forked copy must leave through _exit. Returning from here would run the remaining tests a
  // second time in the copy.
  if (starter == 0) {
    auto started = Process::startDetached(LaunchOptions{
        .program = "sh",
        .arguments = {"-c", "echo $$ > '" + ready.string() + "'; read line; sleep 0.3; echo after > '" +
                                done.string() + "'"}});
    ::_exit(started ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its standard input, asked as a pipe, is /dev/null: `read` ends at once and the script goes on.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // If the deadline passed without the file, the stream reads as empty and the comparison fails.
  std::ifstream in(done);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "after\n");
  EXPECT_TRUE(fs::exists(ready));
}

TEST(Process, DetachedChildIsReapedAndLeadsItsOwnSession) {
  // The short sleep keeps the child alive while getsid asks about it. A session leader is known by
  // a session id equal to its own pid.
  auto pid = Process::startDetached(LaunchOptions{.program = "sh", .arguments = {"-c", "sleep 0.2"}});
  ASSERT_TRUE(pid) << pid.error().message;
  EXPECT_EQ(::getsid(*pid), *pid);
  EXPECT_NE(::getsid(*pid), ::getsid(0));
  // The test does not wait for this pid itself, so the entry can vanish only if the child is
  // reaped elsewhere.
  EXPECT_TRUE(reapedWithin(*pid, 10s));
  auto missing = Process::startDetached(LaunchOptions{.program = "quarro-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ProcessErrorCode::notFound);
}

TEST(RunAsync, EchoesAndDrainsLargeOutputsOnTheLoop) {
  const auto input = randomBytes(4 << 20);
  // The exit code follows the copying, so 7 shows that the status is right even after both large
  // outputs were drained.
  auto result = runOnLoop(runAsync(shell("tee /dev/stderr; exit 7"), input));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, ExitStatus::exited(7));
  EXPECT_TRUE(result->standardOutput == input);
  EXPECT_TRUE(result->standardError == input);
}

TEST(RunAsync, ReportsSignalsAndStartFailures) {
  auto killed = runOnLoop(runAsync(shell("kill -KILL $$")));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->status, ExitStatus::signaled(SIGKILL));
  auto missing = runOnLoop(runAsync(LaunchOptions{.program = "quarro-no-such-program-here"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ProcessErrorCode::notFound);
}

TEST(RunAsync, CancellingTheWaitEndsTheChild) {
  using asio::experimental::awaitable_operators::operator||;
  TempDir dir;
  auto marker = dir.path() / "pid";
  auto task = [&]() -> asio::awaitable<bool> {
    // The timer ends after 200 ms and the child would sleep for 30 seconds, so the timer wins and
    // the || operator cancels runAsync.
    asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
    // exec keeps the pid, so the number the shell wrote to the marker is also that of sleep.
    auto options = shell("echo $$ > '" + marker.string() + "'; exec sleep 30");
    auto outcome = co_await (runAsync(options) || timer.async_wait(asio::use_awaitable));
    // Index 1 stands for the timer, the second operand. Index 0 would mean that the run ended
    // first.
    if (outcome.index() != 1) co_return false;
    co_return true;
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(runOnLoop(task()));
  // Far below the 30 seconds of sleep, so the cancelled call did not wait for the child to end by
  // itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  pid_t pid = 0;
  std::ifstream(marker) >> pid;
  ASSERT_GT(pid, 0);
  // The child is ended off the loop; give that thread a moment.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    // Signal 0 sends nothing and just checks that the pid exists. It still succeeds for a zombie,
    // so gone means reaped; 500 rounds of 10 ms allow about 5 seconds.
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace quarro::platform::process
