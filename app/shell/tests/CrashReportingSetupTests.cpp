// Crash reporting: off without an endpoint; a crash, a hang of the main loop and an end asked by the system
// each leave a report with no personal data and no log lines;
// the next launch sends it to the endpoint over a real socket and keeps it only when it was not taken;
// reports of the development environment never leave.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "shell/CrashReportingSetup.hpp"
#include "shell/HangWatch.hpp"
#include "shell/tests/ShellPeerSupport.hpp"

namespace quarro::app {
namespace {

using testing_support::LoopbackPeer;

// Lets each row carry its own environment without changing that of the process. The pointers
// belong to the map inside the closure, so a lookup has to outlive the use of what it returns.
EnvironmentLookup lookupIn(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  };
}

// With the error code overload a folder that does not exist gives an empty list instead of
// throwing. The order of the paths is not specified, so callers rely on the count or on there
// being one report.
std::vector<std::filesystem::path> reportsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code error;
  for (auto& e : std::filesystem::directory_iterator(folder, error)) out.push_back(e.path());
  return out;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CrashReportingSetup, OnOnlyWithAnEndpointAndProductionUnlessNamed) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::optional<std::string> endpoint;
    std::string environment;
  };
  // An empty value is treated as unset for both variables: no endpoint, and the environment falls
  // back to production. Any other text is taken as it stands, so " x " keeps its blanks.
  for (auto& c : std::vector<Case>{
           {{}, std::nullopt, "production"},
           {{{"QUARRO_CRASH_ENDPOINT", ""}, {"QUARRO_CRASH_ENVIRONMENT", ""}}, std::nullopt, "production"},
           {{{"QUARRO_CRASH_ENDPOINT", "https://crash.example/in"}},
            "https://crash.example/in",
            "production"},
           {{{"QUARRO_CRASH_ENDPOINT", " x "}, {"QUARRO_CRASH_ENVIRONMENT", "staging"}}, " x ", "staging"},
       }) {
    auto lookup = lookupIn(c.variables);
    EXPECT_EQ(CrashReportingSetup::endpoint(lookup), c.endpoint);
    EXPECT_EQ(CrashReportingSetup::environment(lookup), c.environment);
  }
  // XDG_DATA_HOME wins over HOME only when it is an absolute path. The relative "rel" below is
  // passed over, and the folder is built from HOME with .local/share.
  EXPECT_EQ(CrashReportingSetup::reportFolder(lookupIn({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}})),
            "/d/quarro/crash-reports");
  EXPECT_EQ(CrashReportingSetup::reportFolder(lookupIn({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}})),
            "/h/.local/share/quarro/crash-reports");
}

TEST(CrashReportingSetup, OnlyTheDevelopmentEnvironmentIsDropped) {
  struct Case {
    nlohmann::json report;
    bool sent;
  };
  // The match is exact, so "Development" with a capital is sent, and so is a report that names no
  // environment at all.
  for (auto& c : std::vector<Case>{{{{"environment", "development"}}, false},
                                   {{{"environment", "Development"}}, true},
                                   {{{"environment", "production"}}, true},
                                   {nlohmann::json::object(), true}})
    EXPECT_EQ(CrashReporter::shouldSend(c.report), c.sent) << c.report.dump();
}

TEST(CrashReportingSetup, ACrashLeavesAReportWithoutPersonalData) {
  quarro::testing::TempDir dir("quarro-crash");
  CrashReporter reporter(
      {.endpoint = "http://127.0.0.1:1/", .environment = "production", .folder = dir.path()});
  // A real crash in a child: it dies of the signal and leaves one report.
  pid_t child = ::fork();
  // The handlers are installed in the child alone, so the test process keeps its own. Exit code 0
  // is reached only if the raised signal did not kill the child, and the check of the wait status
  // below then fails.
  if (child == 0) {
    reporter.installHandlers();
    std::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The handler has to write its report and still let the process die of the same signal, so that
  // the parent sees the true cause.
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  auto reports = reportsIn(dir.path());
  ASSERT_EQ(reports.size(), 1u);
  auto text = readFile(reports.front());
  auto report = nlohmann::json::parse(text);
  std::set<std::string> keys;
  for (auto& [key, value] : report.items()) keys.insert(key);
  // The whole set of keys is compared, so a field added to crash reports fails here until someone
  // decides that it carries nothing personal.
  EXPECT_EQ(keys, (std::set<std::string>{"kind", "release", "os", "arch", "environment", "signal", "time"}));
  EXPECT_EQ(report["signal"], "SIGSEGV");
  EXPECT_EQ(report["environment"], "production");
  // The buffer starts as zeros and the call gets one byte less than its size, so the name ends in
  // a zero even when it had to be cut.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  for (const char* personal : std::vector<const char*>{std::getenv("USER"), std::getenv("HOME"), host}) {
    // A variable may be unset, which gives a null pointer. Names of one or two letters are passed
    // over because they could turn up in the report by chance.
    if (!personal || std::string(personal).size() <= 2) continue;
    EXPECT_EQ(text.find(personal), std::string::npos) << personal;
  }
}

TEST(CrashReportingSetup, SendsWaitingReportsAndKeepsOnlyThoseNotTaken) {
  struct Case {
    const char* what;
    std::string environment;
    int status;
    int delivered;
    bool kept;
    bool reachedServer;
  };
  // A 202 counts as taken and removes the file, a 500 keeps it for a later launch. In the
  // development row the file is removed as well, although nothing was delivered and the server saw
  // no request.
  for (auto& c : std::vector<Case>{{"taken", "production", 202, 1, false, true},
                                   {"refused", "production", 500, 0, true, true},
                                   {"development", "development", 200, 0, false, false}}) {
    quarro::testing::TempDir dir("quarro-crash");
    LoopbackPeer peer;
    peer.server.route("POST", "/api/crash", quarro::testing::Reply{.status = c.status});
    CrashReporter reporter({.endpoint = peer.server.baseUrl() + "/api/crash",
                            .environment = c.environment,
                            .folder = dir.path()});
    reporter.recordCrash(SIGABRT);
    // The text is read before sending because a report that is taken is deleted. recordCrash
    // writes the file without ending the process, which is why it can be called here directly.
    auto written = readFile(reportsIn(dir.path()).front());
    EXPECT_EQ(peer.run(reporter.sendPending(peer.session())), c.delivered) << c.what;
    EXPECT_EQ(reportsIn(dir.path()).size(), c.kept ? 1u : 0u) << c.what;
    auto requests = peer.server.requests();
    ASSERT_EQ(requests.size(), c.reachedServer ? 1u : 0u) << c.what;
    if (!c.reachedServer) continue;
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json::parse(written)) << c.what;
  }
}

TEST(CrashReportingSetup, HangsAndEndsAskedByTheSystemLeaveReportsOfTheirOwnKind) {
  struct Case {
    const char* what;
    std::function<void(const CrashReporter&)> record;
    // These pairs do double work: their values are compared one by one, and their names are added
    // to the fixed five to give the full set of keys allowed.
    nlohmann::json expected;  // the fields besides the fixed ones and the time
  };
  for (auto& c : std::vector<Case>{
           {"hang", [](const CrashReporter& r) { r.recordHang(7); }, {{"kind", "hang"}, {"seconds", 7}}},
           {"SIGTERM",
            [](const CrashReporter& r) { r.recordTermination(SIGTERM); },
            {{"kind", "termination"}, {"signal", "SIGTERM"}}},
           {"SIGHUP",
            [](const CrashReporter& r) { r.recordTermination(SIGHUP); },
            {{"kind", "termination"}, {"signal", "SIGHUP"}}},
       }) {
    quarro::testing::TempDir dir("quarro-crash");
    LoopbackPeer peer;
    peer.server.route("POST", "/api/crash", quarro::testing::Reply{.status = 200});
    CrashReporter reporter({.endpoint = peer.server.baseUrl() + "/api/crash",
                            .environment = "production",
                            .folder = dir.path()});
    c.record(reporter);
    // A hang and the crash it ends in, in the same second, are two reports.
    reporter.recordCrash(SIGABRT);
    // Both files must be there, so the name of a report has to differ by more than the second in
    // which it was written.
    ASSERT_EQ(reportsIn(dir.path()).size(), 2u) << c.what;
    EXPECT_EQ(peer.run(reporter.sendPending(peer.session())), 2) << c.what;
    std::set<std::string> kinds;
    for (auto& request : peer.server.requests()) {
      auto report = nlohmann::json::parse(request.body);
      kinds.insert(report["kind"].get<std::string>());
      // The server also got the crash report recorded beside this one. It is passed over here, and
      // its kind is checked after the loop.
      if (report["kind"] != c.expected["kind"]) continue;
      for (auto& [key, value] : c.expected.items()) EXPECT_EQ(report[key], value) << c.what << " " << key;
      std::set<std::string> keys;
      for (auto& [key, value] : report.items()) keys.insert(key);
      // For the hang this makes seven names, the five here with kind and seconds, so a signal
      // field in a hang report would fail.
      std::set<std::string> want{"release", "os", "arch", "environment", "time"};
      for (auto& [key, value] : c.expected.items()) want.insert(key);
      EXPECT_EQ(keys, want) << c.what;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{c.expected["kind"].get<std::string>(), "crash"})) << c.what;
  }
}

TEST(HangWatch, ReportsALoopThatDoesNotTurnForFiveSecondsOncePerHang) {
  using namespace std::chrono_literals;
  std::vector<std::function<void()>> queued;
  std::vector<std::chrono::seconds> hangs;
  // The watch gets both its ends as functions: one queues a turn on the loop, the other hears of a
  // hang. The time comes in through look(), so hangs of many seconds are played without waiting.
  HangWatch watch([&](std::function<void()> turn) { queued.push_back(std::move(turn)); },
                  [&](std::chrono::seconds waited) { hangs.push_back(waited); });
  auto turn = [&] {
    // The queue is emptied before the work runs, so a turn that queues another one cannot change
    // the list being walked. The clear() puts the moved-from vector into a known state.
    auto work = std::move(queued);
    queued.clear();
    for (auto& w : work) w();
  };
  HangWatch::TimePoint t0{};
  // A loop that turns: one turn queued at a time, never a hang.
  for (int s = 0; s < 30; ++s) {
    watch.look(t0 + std::chrono::seconds(s));
    // look() must not queue a second turn while one is waiting, or a stuck loop would pile up one
    // for each look.
    EXPECT_LE(queued.size(), 1u);
    turn();
  }
  EXPECT_TRUE(hangs.empty());
  // Stuck 4.9 seconds: no hang; the turn runs, and the next one is queued afresh.
  auto t = t0 + 100s;
  // The long gap since the last look is no hang, because no turn was waiting in it. The wait is
  // counted from this look, which queues a new turn.
  watch.look(t);
  watch.look(t + 4900ms);
  EXPECT_TRUE(hangs.empty());
  turn();
  // Stuck from t + 10 s: reported at five seconds, once however long it lasts.
  watch.look(t + 10s);
  // Counted from t + 10 s, these looks fall 2, 4.9, 5, 6 and 30 seconds into the wait. The third
  // one reports 5 s and the last two stay silent.
  for (std::chrono::milliseconds at : {12000ms, 14900ms, 15000ms, 16000ms, 40000ms}) watch.look(t + at);
  EXPECT_EQ(hangs, (std::vector<std::chrono::seconds>{5s}));
  EXPECT_EQ(queued.size(), 1u);
  // Once it turns again a later hang is a new one.
  turn();
  watch.look(t + 50s);
  watch.look(t + 56s);
  // The second hang is given as 6 s because the look came 6 seconds after its turn was queued: the
  // time reported is the one measured, not the limit of five.
  EXPECT_EQ(hangs, (std::vector<std::chrono::seconds>{5s, 6s}));
  // A turn still queued when the watch goes finds nothing to mark.
  std::vector<std::function<void()>> left;
  {
    HangWatch gone([&](std::function<void()> w) { left.push_back(std::move(w)); },
                   [](std::chrono::seconds) {});
    gone.look(t0);
  }
  ASSERT_EQ(left.size(), 1u);
  // The watch is destroyed by now, so the queued function must notice that by itself and not reach
  // into the object that made it.
  left.front()();
}

TEST(CrashReportingSetup, AReportCutShortIsRemovedUnsent) {
  quarro::testing::TempDir dir("quarro-crash");
  LoopbackPeer peer;
  // The name is that of a report but the JSON stops inside a key, as after a write that was broken
  // off.
  std::ofstream(dir.path() / "crash-1-2.json") << R"({"kind":"crash","sig)";
  CrashReporter reporter(
      {.endpoint = peer.server.baseUrl() + "/in", .environment = "production", .folder = dir.path()});
  EXPECT_EQ(peer.run(reporter.sendPending(peer.session())), 0);
  // Kept, such a file would fail to parse at each launch, so it is removed even though it was not
  // delivered and no request was made.
  EXPECT_TRUE(reportsIn(dir.path()).empty());
  EXPECT_TRUE(peer.server.requests().empty());
}

}  // namespace
}  // namespace quarro::app
