// Crash reporting: off without an endpoint; a crash leaves a report with no personal data and no log lines;
// the next launch sends it to the endpoint over a real socket and keeps it only when it was not taken;
// reports of the development environment never leave.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "shell/CrashReportingSetup.hpp"
#include "shell/tests/ShellPeerSupport.hpp"

namespace quarro::app {
namespace {

using testing_support::LoopbackPeer;

EnvironmentLookup lookupIn(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  };
}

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
  if (child == 0) {
    reporter.installHandlers();
    std::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  auto reports = reportsIn(dir.path());
  ASSERT_EQ(reports.size(), 1u);
  auto text = readFile(reports.front());
  auto report = nlohmann::json::parse(text);
  std::set<std::string> keys;
  for (auto& [key, value] : report.items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"kind", "release", "os", "arch", "environment", "signal", "time"}));
  EXPECT_EQ(report["signal"], "SIGSEGV");
  EXPECT_EQ(report["environment"], "production");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  for (const char* personal : std::vector<const char*>{std::getenv("USER"), std::getenv("HOME"), host}) {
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

TEST(CrashReportingSetup, AReportCutShortIsRemovedUnsent) {
  quarro::testing::TempDir dir("quarro-crash");
  LoopbackPeer peer;
  std::ofstream(dir.path() / "crash-1-2.json") << R"({"kind":"crash","sig)";
  CrashReporter reporter(
      {.endpoint = peer.server.baseUrl() + "/in", .environment = "production", .folder = dir.path()});
  EXPECT_EQ(peer.run(reporter.sendPending(peer.session())), 0);
  EXPECT_TRUE(reportsIn(dir.path()).empty());
  EXPECT_TRUE(peer.server.requests().empty());
}

}  // namespace
}  // namespace quarro::app
