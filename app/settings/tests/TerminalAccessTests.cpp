// Terminal access against a scripted stand-in for the tool: the status from its exit codes and last lines,
// the host aliases read back, the install command and sign-out waiting for a running set-up.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/testing/TempDir.hpp"

#include "terminal/TerminalAccess.hpp"

namespace quarro::app {
namespace {

using Kind = TerminalAccess::Status::Kind;
using platform::dispatch::Async;

// A file that is missing or cannot be opened reads as an empty string, so a check against empty
// text holds both before the file exists and while it has no content.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds one test's tool, log, token and main loop. The folder is declared first because the tool
// and log paths are built from it. The callbacks from make() and refreshToken() keep a pointer to
// the harness, so it has to be declared before the TerminalAccess that uses them and must not
// move.
struct Harness {
  testing::TempDir dir{"terminal-access"};
  platform::dispatch::MainExecutor main;
  std::filesystem::path tool = dir.path() / "quarro";
  std::filesystem::path log = dir.path() / "calls";
  // Goes up when the token coroutine's body runs, not when refreshToken() is called, so 0 means
  // the session was never asked.
  int tokenAsks = 0;
  // An empty optional plays a session with nobody signed in.
  std::optional<std::string> token = "refresh-1";

  // A stand-in tool: records each call's arguments (and standard input for `auth import`), then runs
  // `script` with the first argument in $1.
  void script(const std::string& body) {
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before its mode changes and before anything starts it. The log line is written and
    // standard input is read before the body runs, so both records exist even when the body fails
    // or kills itself. The `cat` for `auth` returns only once the caller closes the tool's
    // standard input.
    std::ofstream(tool) << "#!/bin/sh\n"
                        << "echo \"$*\" >> '" << log.string() << "'\n"
                        << "if [ \"$1\" = auth ]; then cat > '" << (dir.path() / "stdin").string()
                        << "'; fi\n"
                        << body << "\n";
    ::chmod(tool.c_str(), 0755);
  }

  // Builds the object under test on the harness's folder. A test that never calls script() gets an
  // access without a tool.
  TerminalAccess make(std::string computerName = "Ada's laptop") {
    return TerminalAccess({.main = main,
                           .tool = [this]() -> std::optional<std::filesystem::path> {
                             // The file is looked for at each call, so script() may come before or
                             // after make().
                             if (std::filesystem::exists(tool)) return tool;
                             return std::nullopt;
                           },
                           .toolEnvironment =
                               [] {
                                 // The script needs `cat` and `sleep` from these folders.
                                 return std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}};
                               },
                           .computerName = [computerName] { return computerName; },
                           .home = dir.path()});
  }

  // The coroutine reaches the harness through the lambda's own capture, so the code that calls the
  // lambda has to keep it alive until the coroutine has finished.
  auto refreshToken() {
    return [this]() -> Async<std::optional<std::string>> {
      ++tokenAsks;
      co_return token;
    };
  }

  // The assertion leaves only this helper, not the calling test: after a timeout the test goes on
  // to its own checks.
  void run(Async<void> op) {
    auto task = platform::dispatch::spawn(main.executor(), std::move(op));
    drive([&] { return task.isFinished(); });
    ASSERT_TRUE(task.isFinished());
  }
  // Turns the main loop until the condition holds and gives up with false after about 10 seconds.
  // The condition is tested before the clock, so one that already holds succeeds at once.
  bool drive(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Slices of 5 ms let the condition be tested again often, even when it depends on a file and
      // not on work in the loop.
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    }
    // One more turn for work that was already waiting when the condition became true.
    main.poll();
    return true;
  }
  // One line for each start of the tool, its arguments joined by blanks, in the order of the
  // starts.
  std::string calls() { return slurp(log); }
};

// Each row gets its own harness, so neither the log nor the recorded input carries over. The
// expected calls show where the set-up stopped: a failed import leaves one line, a failed setup
// two.
TEST(TerminalAccess, StatusFollowsTheToolsExitAndLastLines) {
  struct Case {
    const char* name;
    const char* script;
    TerminalAccess::Status status;
    const char* calls;
  };
  // The last line that isn't blank becomes the message, trimmed and without the tool's prefix:
  // "quarro: ssh-keygen failed" gives "ssh-keygen failed", and "  the cause " followed by blank
  // lines gives "the cause". With no output at all the number stands in, 3 for `exit 3` and 9 for
  // the signal of `kill -9`.
  const Case cases[] = {
      {"both steps succeed", "exit 0", {Kind::ready, ""}, "auth import\nssh setup --label Ada's laptop\n"},
      {"import refused, setup never starts",
       "[ \"$1\" = auth ] && { echo 'working' >&2; echo 'quarro: the handed-over session was refused: no' "
       ">&2; "
       "exit 1; }; exit 0",
       TerminalAccess::Status::failed("the handed-over session was refused: no"), "auth import\n"},
      {"silent exit 3", "exit 3", TerminalAccess::Status::failed("exit 3"), "auth import\n"},
      {"standard output's last line when standard error is empty",
       "printf 'first\\n  the cause \\n\\n  \\n'; exit 2", TerminalAccess::Status::failed("the cause"),
       "auth import\n"},
      {"setup fails", "[ \"$1\" = ssh ] && { echo 'quarro: ssh-keygen failed' >&2; exit 1; }; exit 0",
       TerminalAccess::Status::failed("ssh-keygen failed"), "auth import\nssh setup --label Ada's laptop\n"},
      {"killed by a signal", "kill -9 $$", TerminalAccess::Status::failed("exit 9"), "auth import\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.script(c.script);
    auto access = h.make();
    // A value no configuration here contains, so a list left alone can be told from one read again
    // as empty.
    access.hosts = std::vector<std::string>{"kept"};
    h.run(access.run(h.refreshToken()));
    EXPECT_EQ(*access.status, c.status) << access.status->message;
    EXPECT_EQ(h.calls(), c.calls);
    // The token travels on standard input as JSON and does not appear among the logged arguments.
    // This holds for the failing rows too, because the import is the first step in each.
    EXPECT_EQ(slurp(h.dir.path() / "stdin"), R"({"refresh_token":"refresh-1"})");
    // A failed run leaves the hosts alone; a good one reads the (absent) configuration.
    EXPECT_EQ(*access.hosts,
              c.status.kind == Kind::ready ? std::vector<std::string>{} : std::vector<std::string>{"kept"});
  }
}

// Three separate situations, each with a fresh harness: no tool, no token, and two set-ups started
// together.
TEST(TerminalAccess, RefusesWithoutToolOrTokenAndRunsOnceAtATime) {
  {
    Harness h;  // no tool: the session is never asked
    auto access = h.make();
    h.run(access.run(h.refreshToken()));
    EXPECT_EQ(access.status->kind, Kind::unavailable);
    EXPECT_EQ(h.tokenAsks, 0);
  }
  {
    Harness h;
    h.script("exit 0");
    h.token.reset();
    auto access = h.make();
    h.run(access.run(h.refreshToken()));
    EXPECT_EQ(*access.status, TerminalAccess::Status::failed("Sign in first."));
    // A missing log proves the tool was not started at all; a tool that started and failed would
    // have left a line.
    EXPECT_FALSE(std::filesystem::exists(h.log));
  }
  {
    Harness h;
    // Each call takes 0.3 seconds, so the first set-up is still busy when the second one is asked
    // for.
    h.script("sleep 0.3; exit 0");
    auto access = h.make();
    auto first = platform::dispatch::spawn(h.main.executor(), access.run(h.refreshToken()));
    // The second run must finish as well, but without work of its own: one token request and one
    // pair of calls cover both.
    auto second = platform::dispatch::spawn(h.main.executor(), access.run(h.refreshToken()));
    h.main.poll();
    EXPECT_EQ(access.status->kind, Kind::working);
    ASSERT_TRUE(h.drive([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(h.tokenAsks, 1);
    EXPECT_EQ(h.calls(), "auth import\nssh setup --label Ada's laptop\n");
    EXPECT_EQ(access.status->kind, Kind::ready);
  }
}

TEST(TerminalAccess, ABlankComputerNameIsLabelledMacAndTheTokenIsEscaped) {
  Harness h;
  h.script("exit 0");
  // Five characters, a"b\c. In JSON the quote and the backslash each gain a backslash, which gives
  // a\"b\\c on the tool's standard input.
  h.token = "a\"b\\c";
  auto access = h.make(" \n\t");
  h.run(access.run(h.refreshToken()));
  EXPECT_EQ(h.calls(), "auth import\nssh setup --label Mac\n");
  EXPECT_EQ(slurp(h.dir.path() / "stdin"), R"({"refresh_token":"a\"b\\c"})");
  // Only the outer blanks and line breaks go; the blank inside the name stays.
  EXPECT_EQ(TerminalAccess::deviceLabel("  Ada's laptop\n"), "Ada's laptop");
}

TEST(TerminalAccess, LastLineSplitsAtEveryLineBreak) {
  struct Case {
    std::string output;
    std::optional<std::string> line;
  };
  // Lines holding nothing but blanks are passed over, so "a\r\nb\r\n\r\n" gives "b", and the
  // result is trimmed, no-break spaces included. Output that is not valid UTF-8 gives no line at
  // all, even where an earlier line such as "ok" could be read.
  const Case cases[] = {
      {"", std::nullopt},
      {"\n \t\n", std::nullopt},
      {"a\nb\n", "b"},
      {"a\r\nb\r\n\r\n", "b"},
      {"a\rb", "b"},
      {"a\vb\f", "b"},
      {"a\u0085b", "b"},
      {"a\u2028b\u2029", "b"},
      {"  \t tail \t \n", "tail"},
      {"\u00a0tail\u00a0", "tail"},
      {"ok\n\xff\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalAccess::lastLine(c.output), c.line) << c.output;
}

// Only the exact start "quarro: " is cut, so "quarrox: y" stays whole. The first argument matters
// only when nothing is left after the cut; then it names the failed step.
TEST(TerminalAccess, FailureMessageDropsTheToolsPrefix) {
  EXPECT_EQ(TerminalAccess::failureMessage("setup", "quarro: no network"), "no network");
  EXPECT_EQ(TerminalAccess::failureMessage("setup", "quarro: "), "Setup failed at setup.");
  EXPECT_EQ(TerminalAccess::failureMessage("sign-in", ""), "Setup failed at sign-in.");
  EXPECT_EQ(TerminalAccess::failureMessage("setup", "quarrox: y"), "quarrox: y");
}

TEST(SSHConfigHosts, ReadsHostAliasesInFileOrder) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> aliases;
  };
  // Only the first word after the keyword counts, so "Host quarro-a a.example" gives one alias. A
  // word with *, ? or ! is a pattern, not a name one can connect to, and is left out. A repeated
  // alias keeps its first place: a, b, a gives a, b.
  const Case cases[] = {
      {"two words after the keyword", "Host quarro-a a.example\n  HostName a.example\n", {"quarro-a"}},
      {"capitals, leading blanks, a tab",
       "HOST one\n   host two\nHost\tthree\n\thost  four  \n",
       {"one", "two", "three", "four"}},
      {"patterns", "Host *\nHost web-?\nHost !bad\nHost a*b\n", {}},
      {"comments", "# Host hidden\n   #Host hidden2\nHost shown # trailing\n", {"shown"}},
      {"HostName is not Host", "HostName x\nHosts y\n", {}},
      {"listed once", "Host a\nHost b\nHost a\n", {"a", "b"}},
      {"keyword alone", "Host\nHost   \n", {}},
      {"no newline at the end", "Host last", {"last"}},
      {"no Host lines", "User ada\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SSHConfigHosts::aliases(c.text), c.aliases) << c.name;
}

TEST(TerminalAccess, RefreshHostsReadsTheGeneratedConfiguration) {
  Harness h;
  auto access = h.make();
  // Starting from a filled list shows that a missing file empties it and does not merely leave it
  // unset.
  access.hosts = std::vector<std::string>{"old"};
  access.refreshHosts();
  EXPECT_TRUE(access.hosts->empty());  // missing

  std::filesystem::create_directories(h.dir.path() / ".quarro");
  auto config = h.dir.path() / ".quarro" / "ssh_config";
  // The stream closes with this statement, so the text is on disk before refreshHosts() reads it.
  std::ofstream(config) << "Host quarro-ws1 ws1.example\nHost quarro-ws2\n";
  access.refreshHosts();
  EXPECT_EQ(*access.hosts, (std::vector<std::string>{"quarro-ws1", "quarro-ws2"}));

  // The byte e9 opens a longer sequence in UTF-8, and a line break cannot continue it. The whole
  // file is then refused and the former two names go, with no damaged alias in their place.
  std::ofstream(config, std::ios::trunc) << "Host caf\xe9\n";
  access.refreshHosts();
  EXPECT_TRUE(access.hosts->empty());  // not UTF-8
}

TEST(TerminalAccess, RefusesAToolOthersCouldChange) {
  struct Case {
    const char* name;
    mode_t folder, file;
    bool taken;
  };
  // Each refused row differs from the accepted one in a single respect: 0775 adds writing for the
  // group, 0777 adds it for group and others on the folder, and 0644 takes away the right to
  // execute.
  const Case cases[] = {{"private", 0755, 0755, true},
                        {"group-writable tool", 0755, 0775, false},
                        {"world-writable folder", 0777, 0755, false},
                        {"not executable", 0755, 0644, false}};
  for (const auto& c : cases) {
    testing::TempDir dir("bundled-tool");
    auto tool = dir.path() / "quarro";
    // The modes are set by chmod after creation because the process's umask would trim them at
    // creation: with 022, a wanted 0775 would end as 0755 and the row would test nothing.
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), c.file);
    ::chmod(dir.path().c_str(), c.folder);
    EXPECT_EQ(TerminalAccess::bundledCLI(dir.path()).has_value(), c.taken) << c.name;
    ::chmod(dir.path().c_str(), 0700);
  }
}

TEST(TerminalAccess, InstallCommandQuotesTheToolAsOneWord) {
  // A quote inside single quotes has to close them, add an escaped quote and open them again, so
  // it's becomes it'\''s. The ~ stays outside the quotes, since the shell would not expand it
  // inside them.
  EXPECT_EQ(TerminalAccess::installCommand(std::filesystem::path("/opt/My Apps/it's/quarro")),
            "mkdir -p ~/.local/bin && ln -sf '/opt/My Apps/it'\\''s/quarro' ~/.local/bin/quarro");
  // Without a known tool the command falls back to a fixed path, so there is still a complete line
  // to copy.
  EXPECT_EQ(TerminalAccess::installCommand(std::nullopt),
            "mkdir -p ~/.local/bin && ln -sf '/opt/Quarro/quarro' ~/.local/bin/quarro");
}

TEST(TerminalAccess, SignOutWaitsForARunningSetUp) {
  Harness h;
  // Only the second step is slow, which leaves time to ask for sign-out once the first call has
  // been logged.
  h.script("[ \"$1\" = ssh ] && sleep 0.3; exit 0");
  auto access = h.make();
  auto setup = platform::dispatch::spawn(h.main.executor(), access.run(h.refreshToken()));
  // Waits for the first logged call, so the set-up is known to have reached the tool before
  // sign-out is asked for.
  ASSERT_TRUE(h.drive([&] { return std::filesystem::exists(h.log) && !h.calls().empty(); }));
  // current() is read while the set-up is under way; it is what ties the sign-out to that run.
  auto logout = TerminalAccess::signOut(h.tool, {{"PATH", "/usr/bin:/bin"}}, h.main, access.current());
  ASSERT_TRUE(h.drive([&] { return setup.isFinished() && logout.isFinished(); }));
  // The logout line has to come last. A sign-out that did not wait could remove the session
  // between import and setup.
  EXPECT_EQ(h.calls(), "auth import\nssh setup --label Ada's laptop\nlogout\n");
  EXPECT_EQ(access.status->kind, Kind::ready);  // sign-out leaves the status alone
}

}  // namespace
}  // namespace quarro::app
