// Tunnels through a scripted stand-in for the command-line tool: it prints progress lines in chunks, writes
// its error lines and ends with 0, 1, 9 or 130 as each application id asks.
#include "apps/AppTunnels.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include "quarro/platform/desktop/BundledTool.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::app {
namespace {

// Runs AppTunnels with real child processes: this shell script in most tests, the built tool in
// the last one. The script picks its behaviour by its second argument, the application id, and
// writes its arguments, telemetry setting and launches to files beside itself for the tests to
// read. Progress goes to stdout as JSON lines and messages to stderr. Tests open a tunnel, run the
// main executor until a condition holds, then compare the phase, the usage events and the files.
// An id without a branch of its own opens a tunnel and stays until it is told to stop.
const char* kStandIn = R"SH(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$@" > "$dir/args-$2"
printf '%s\n' "${QUARRO_TELEMETRY-unset}" > "$dir/telemetry-$2"
echo "$2" >> "$dir/launches"
ev() {
  printf '{"event":"%s","id":"%s","name":"%s","installing":"%s","download":"%s","port":0,"ready":false,"started":false,"code":0,"error":"%s"}\n' "$1" "$2" "$3" "$4" "$5" "$6"
}
opened() {
  printf '{"event":"open","url":"%s","local_port":8081,"remote_port":8080,"id":"%s","name":"Blender"}\n' "$1" "$2"
}
case "$2" in
  open-exit0)
    printf '{"event":"star'; sleep 0.05; printf 'ting","id":"%s","name":"Blender"}\n' "$2"
    ev installing "$2" Blender Blender "1.1 GB" ""
    opened http://localhost:8081/ "$2"; exit 0 ;;
  open-exit1)
    opened http://localhost:8082/ "$2"; echo "quarro: lost the machine" >&2; exit 1 ;;
  error-exit1)
    ev installing "$2" Blender Blender "" ""
    ev error "$2" Blender "" "" "disk full"
    printf 'quarro: installing Blender\342\200\246\nquarro: the machine ran out of disk space\n' >&2; exit 1 ;;
  error-empty)
    ev error "$2" "" "" "" ""; echo "quarro: no such application" >&2; exit 1 ;;
  starting-exit9)
    ev starting "$2" Blender "" "" ""; exit 9 ;;
  starting-exit130)
    ev starting "$2" Blender "" "" ""; printf 'quarro: starting Blender\342\200\246\n' >&2; exit 130 ;;
  silent-exit1)
    exit 1 ;;
  unterminated)
    printf '{"event":"error","error":"never read"}'; exit 0 ;;
  remote-url)
    opened http://192.0.2.1:8080/ "$2"; opened https://localhost:8443/ "$2"; opened "" "$2"; exit 0 ;;
  slow)
    ev starting "$2" Blender "" "" ""
    trap 'ev error "$2" "" "" "" "late"; exit 1' TERM
    while :; do sleep 0.02; done ;;
  *)
    ev starting "$2" Blender "" "" ""
    opened http://127.0.0.1:8090/ "$2"
    trap 'echo "quarro: closing the tunnel." >&2; ev error "$2" "" "" "" "late"; exit 0' TERM
    while :; do sleep 0.02; done ;;
esac
)SH";

using Params = AnalyticsEvent::Params;

// The tunnels are declared last and so destroyed first, while the tool path and the lists that
// their service callbacks write to still exist.
class AppTunnelsTest : public ::testing::Test {
 protected:
  testing::TempDir dir{"quarro-tunnels"};
  platform::dispatch::MainExecutor main;
  // None stands for a build without the tool. The service callback reads this member whenever it
  // is called, so a test can change it after SetUp.
  std::optional<std::filesystem::path> tool;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, Params>> events;
  std::unique_ptr<AppTunnels> tunnels;

  void SetUp() override {
    tool = dir.path() / "quarro";
    // The temporary stream closes at the end of this statement. That has to come before the
    // launch, because Linux refuses to execute a file that is still open for writing.
    std::ofstream(*tool) << kStandIn;
    ::chmod(tool->c_str(), 0755);
    AppTunnels::Services s;
    s.main = main;
    s.tool = [this] { return tool; };
    // PATH lets the script find dirname and sleep. The telemetry setting is passed so that the
    // script can record whether it arrived; it writes "unset" otherwise.
    s.environment = [] {
      return std::map<std::string, std::string>{{"PATH", std::getenv("PATH")}, {"QUARRO_TELEMETRY", "0"}};
    };
    // Records the address instead of starting a browser, and reports success.
    s.openUrl = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    s.track = [this](std::string name, Params params) {
      events.emplace_back(std::move(name), std::move(params));
    };
    tunnels = std::make_unique<AppTunnels>(std::move(s));
  }
  // Stops what a test left running, then runs the executor a little longer so that the children's
  // ends are handled while the fixture still exists.
  void TearDown() override {
    tunnels->closeAll();
    settle();
  }

  // Runs the executor in 5 ms steps until the condition holds, or returns false after 10 seconds.
  // The condition is checked first, so one that already holds runs nothing. Real time is used
  // because the children are real processes.
  bool drive(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
    }
    return true;
  }
  // Gives late output 100 ms to arrive. Tests use it before checking that something did not
  // happen, where there is no condition to wait for.
  void settle() { main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{100}); }
  // Opens an application whose script branch ends by itself and waits for the child to go, then
  // for any output still to be handled. A failed ASSERT leaves only this helper; the calling test
  // goes on.
  void openAndWait(const std::string& app) {
    tunnels->open({app, "Blender"}, "ws-1", "m1");
    ASSERT_TRUE(drive([&] { return tunnels->runningChildren() == 0; })) << app;
    settle();
  }
  // A file that does not exist yet reads as an empty string, so a test can poll for a record
  // before the script has written it.
  std::string file(const std::string& name) {
    std::ifstream in(dir.path() / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Looks only at workspace ws-1 and machine m1. None means that there is no entry for the
  // application, which differs from a failed entry.
  std::optional<AppTunnel::Phase> phase(const std::string& app) {
    for (const auto& t : tunnels->tunnelsOf("ws-1", "m1"))
      if (t.appId == app) return t.phase;
    return std::nullopt;
  }
  // The result of the wait is dropped on purpose: after a timeout the phase as it stands is
  // returned, and the caller's comparison shows it.
  std::optional<AppTunnel::Phase> waitForOpen(const std::string& app) {
    drive([&] {
      auto p = phase(app);
      return p && std::holds_alternative<AppTunnel::Open>(*p);
    });
    return phase(app);
  }
};

// Each application id is a branch of the script. After the child has ended, the test compares the
// entry left in the list and the single usage event, if one is expected.
TEST_F(AppTunnelsTest, EveryExitCodeAndErrorTailEndsAsThePhaseSays) {
  struct Case {
    std::string app;
    std::optional<AppTunnel::Phase> phase;  // none: the entry is gone
    std::optional<std::string> outcome;     // none: no usage event
    // 1 when the child printed an "installing" line, as open-exit0 and error-exit1 do, otherwise
    // 0.
    std::int64_t installed;
  };
  using F = AppTunnel::Failed;
  // For a launch that fails before opening, the last stderr line without its "quarro: " prefix is
  // the message: error-exit1 shows the disk space sentence, not the "disk full" of its event.
  // Without any stderr line, silent-exit1 gets a sentence built from the name. A tunnel that had
  // opened and then ends with 1 gets a fixed sentence. A last line without a newline is ignored,
  // and addresses that are not plain HTTP to this computer open nothing.
  const Case cases[] = {
      {"open-exit0", std::nullopt, "ok", 1},
      {"open-exit1", F{"The connection closed."}, "ok", 0},
      {"error-exit1", F{"the machine ran out of disk space"}, "failed", 1},
      {"error-empty", F{"no such application"}, "failed", 0},
      {"starting-exit9", std::nullopt, std::nullopt, 0},
      {"starting-exit130", F{"starting Blender\u2026"}, "failed", 0},
      {"silent-exit1", F{"Blender could not be opened."}, "failed", 0},
      {"unterminated", std::nullopt, std::nullopt, 0},
      {"remote-url", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Failed entries stay in the list from case to case, but each case has its own id; only the
    // events need clearing.
    events.clear();
    openAndWait(c.app);
    EXPECT_EQ(phase(c.app), c.phase) << c.app;
    if (!c.outcome) {
      EXPECT_TRUE(events.empty()) << c.app;
      continue;
    }
    // One launch gives one event even when it opens and then fails: open-exit1 counts once, as
    // "ok".
    ASSERT_EQ(events.size(), 1u) << c.app;
    EXPECT_EQ(events[0].first, "machine_app_open");
    const Params expected{{"workspace_id", std::string("ws-1")},
                          {"machine", std::string("m1")},
                          {"app", c.app},
                          {"outcome", *c.outcome},
                          {"installed", c.installed}};
    EXPECT_EQ(events[0].second, expected) << c.app;
  }
  EXPECT_TRUE(opened.empty());  // the tool opens the browser itself
  // The id has to stay the second argument, since the script chooses its branch by it. By
  // convention "--" ends the options, so the workspace id after it is not read as one.
  EXPECT_EQ(file("args-open-exit0"), "open\nopen-exit0\n--install\n--machine\nm1\n--\nws-1\n");
  EXPECT_EQ(file("telemetry-open-exit0"), "0\n");
}

// "web" has no branch of its own, so its child opens port 8090 and stays. The test follows one
// such tunnel from its start through a second open to its close.
TEST_F(AppTunnelsTest, AnOpenTunnelIsReusedAndClosedOnRequest) {
  tunnels->open({"web", "Blender"}, "ws-1", "m1");
  // The entry is there as soon as open() returns, before the executor has run.
  EXPECT_EQ(phase("web"), AppTunnel::Phase(AppTunnel::Starting{}));
  EXPECT_EQ(waitForOpen("web"),
            AppTunnel::Phase(AppTunnel::Open{"http://127.0.0.1:8090/", "127.0.0.1:8090"}));
  // Opening a tunnel that is already open launches nothing. The browser is sent to the known
  // address through openUrl instead, and no second usage event is sent.
  tunnels->open({"web", "Blender"}, "ws-1", "m1");
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:8090/"});
  EXPECT_EQ(file("launches"), "web\n");
  EXPECT_EQ(events.size(), 1u);

  // The entry and the child count are gone when close() returns, without waiting for the process
  // to end.
  tunnels->close("web", "ws-1", "m1");
  EXPECT_EQ(tunnels->runningChildren(), 0u);
  EXPECT_TRUE(tunnels->tunnels->empty());
  // On TERM the script still prints an error event. Time is given for it to arrive, because
  // handling it would bring a failed entry back.
  settle();
  EXPECT_TRUE(tunnels->tunnels->empty());  // the stopped child's last words are not heard
  EXPECT_EQ(events.size(), 1u);
  // Closing an application that has no entry changes nothing.
  tunnels->close("nothing", "ws-1", "m1");
  EXPECT_TRUE(tunnels->tunnels->empty());
}

// "slow" stays in its starting phase until it is stopped, so there is no address to reuse and a
// second open has to start over with a new child.
TEST_F(AppTunnelsTest, OpeningAgainReplacesAChildThatHasNotOpened) {
  tunnels->open({"slow", "Blender"}, "ws-1", "m1");
  // Waits until the first script has recorded its launch. Otherwise it could be stopped before
  // writing its line, and the later check for two lines would fail.
  ASSERT_TRUE(drive([&] { return file("launches") == "slow\n"; }));
  tunnels->open({"slow", "Blender"}, "ws-1", "m1");
  // The old child is out of the count at once, so two children for one application are not counted
  // even for a moment.
  EXPECT_EQ(tunnels->runningChildren(), 1u);
  ASSERT_TRUE(drive([&] { return file("launches") == "slow\nslow\n"; }));
  settle();
  // The replaced child's end and last lines are not heard.
  EXPECT_EQ(phase("slow"), AppTunnel::Phase(AppTunnel::Starting{}));
  EXPECT_TRUE(events.empty());
}

TEST_F(AppTunnelsTest, AFailedEntryStartsANewLaunch) {
  // The script ends with 1 and says nothing, which leaves a failed entry and no child.
  openAndWait("silent-exit1");
  ASSERT_TRUE(phase("silent-exit1"));
  events.clear();
  openAndWait("silent-exit1");  // a failed entry starts a new launch with its own usage event
  EXPECT_EQ(file("launches"), "silent-exit1\nsilent-exit1\n");
  EXPECT_EQ(events.size(), 1u);
  tunnels->close("silent-exit1", "ws-1", "m1");  // a failed entry without a child goes away
  EXPECT_FALSE(phase("silent-exit1"));
}

// The two tunnels belong to different machines, so closeAll() has to reach beyond a single
// workspace and machine pair.
TEST_F(AppTunnelsTest, CloseAllEndsEveryChildAndEmptiesTheList) {
  tunnels->open({"one", "One"}, "ws-1", "m1");
  tunnels->open({"two", "Two"}, "ws-1", "m2");
  EXPECT_EQ(tunnels->runningChildren(), 2u);
  tunnels->closeAll();
  EXPECT_EQ(tunnels->runningChildren(), 0u);
  EXPECT_TRUE(tunnels->tunnels->empty());
  settle();
  EXPECT_TRUE(tunnels->tunnels->empty());
  // A second call finds nothing left to close and must simply return.
  tunnels->closeAll();
}

TEST_F(AppTunnelsTest, AMissingOrBrokenToolFailsTheEntry) {
  // Without a tool there is nothing to launch: the entry fails at once, and no usage event is
  // sent.
  tool.reset();
  tunnels->open({"web", "Blender"}, "ws-1", "m1");
  EXPECT_EQ(phase("web"), AppTunnel::Phase(AppTunnel::Failed{"This build has no command-line tool."}));
  EXPECT_TRUE(events.empty());

  // This file exists but has no execute permission, so the launch itself fails. Unlike the case of
  // no tool, that counts as a failed opening and sends an event.
  tool = dir.path() / "not-executable";
  std::ofstream(*tool) << "#!/bin/sh\n";
  tunnels->open({"web", "Blender"}, "ws-1", "m1");
  auto p = phase("web");
  ASSERT_TRUE(p && std::holds_alternative<AppTunnel::Failed>(*p));
  // Only checked for being present, which leaves the wording of a launch error open.
  EXPECT_FALSE(std::get<AppTunnel::Failed>(*p).message.empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second.at("outcome"), AnalyticsEvent::Value(std::string("failed")));
}

// Checks the two static helpers, one that decides whether an address is a tunnel and one that
// shortens it for display.
TEST(AppTunnels, OnlyPlainHttpToThisComputerIsATunnel) {
  struct Case {
    std::string url;
    bool local;
    std::string address;
  };
  const Case cases[] = {
      {"http://localhost:8081/", true, "localhost:8081"},
      {"http://127.0.0.1:9000/x", true, "127.0.0.1:9000"},
      {"http://[::1]:7000/", true, "[::1]:7000"},
      {"http://localhost/", true, "localhost"},
      {"https://localhost:8443/", false, "localhost:8443"},
      {"http://192.0.2.1:8080/", false, "192.0.2.1:8080"},
      {"http://localhost.example.com/", false, "localhost.example.com"},
      {"file:///etc/passwd", false, "localhost"},
      {"", false, "localhost"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppTunnels::isLocalTunnelUrl(c.url), c.local) << c.url;
    EXPECT_EQ(AppTunnels::address(c.url), c.address) << c.url;
  }
}

}  // namespace
}  // namespace quarro::app

namespace quarro::app {
namespace {

// The real tool, signed in, against the fake orchestrator over TLS: the machine is paused, so the tool
// ends with its own error line, which the entry shows.
TEST(AppTunnelsWithTheTool, ShowsTheToolsOwnErrorLine) {
  testing::TempDir dir{"quarro-tunnel-tool"};
  auto certs = testing::TestCertificates::make(dir.path().string());
  testing::FakeOrchestrator fake(testing::FakeOrchestrator::Options{.tls = true, .certificates = certs});
  fake.addWorkstation(R"({"id":"ws-1","name":"lab","slug":"lab","status":"running"})");
  fake.route("GET", "/v1/workspaces/ws-1/machines",
             testing::Reply{200,
                            {{"Content-Type", "application/json"}},
                            R"({"machines":[{"machine":{"name":"m1","status":"paused"}}],"limit":0})"});
  fake.start();
  // A home folder inside the temporary directory makes the tool read the credentials written here
  // and not those of the person running the tests.
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(home / ".quarro" / "cli");
  // The expiry lies far in the future, so the access token counts as current during the test.
  nlohmann::json credentials{{"access", "tok"},    {"refresh", "r"},
                             {"id", ""},           {"expires_at", "2099-01-01T00:00:00Z"},
                             {"subject", "sub-1"}, {"email", "ada@example.com"}};
  std::ofstream(home / ".quarro" / "cli" / "credentials.json") << credentials.dump();
  std::ofstream(home / ".quarro" / "ssh_config") << "Host m1\n  HostName 127.0.0.1\n";

  platform::dispatch::MainExecutor main;
  std::vector<std::pair<std::string, Params>> events;
  AppTunnels::Services s;
  s.main = main;
  s.tool = [] { return platform::desktop::bundledTool(std::filesystem::path(QUARRO_BINARY_DIR) / "bin"); };
  // Captures by reference, which holds because the home path, the server and the certificates are
  // declared before the tunnels. SSL_CERT_FILE names the test's own authority, so that the tool
  // accepts the fake server's certificate.
  s.environment = [&] {
    return std::map<std::string, std::string>{{"HOME", home.string()},   {"PATH", "/usr/bin:/bin"},
                                              {"LANG", "C.UTF-8"},       {"QUARRO_API", fake.baseUrl()},
                                              {"QUARRO_TELEMETRY", "0"}, {"SSL_CERT_FILE", certs.caPemFile}};
  };
  s.openUrl = [](const std::string&) { return false; };
  s.track = [&](std::string name, Params params) { events.emplace_back(std::move(name), std::move(params)); };
  AppTunnels tunnels(std::move(s));
  // Stops here when the tool has not been built, instead of failing later with the sentence for a
  // missing tool.
  ASSERT_TRUE(platform::desktop::bundledTool(std::filesystem::path(QUARRO_BINARY_DIR) / "bin"));

  tunnels.open({"comfyui", "ComfyUI"}, "ws-1", "m1");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds{20};
  while (tunnels.runningChildren() > 0 && std::chrono::steady_clock::now() < end)
    main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{10});
  // The child is out of the count by now; the extra 50 ms let its last output and its end reach
  // the entry.
  main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{50});
  auto list = tunnels.tunnelsOf("ws-1", "m1");
  ASSERT_EQ(list.size(), 1u);
  auto* failed = std::get_if<AppTunnel::Failed>(&list[0].phase);
  ASSERT_TRUE(failed);
  // Only the beginning is compared, so the tool may add advice after this sentence.
  EXPECT_TRUE(failed->message.starts_with("m1 is paused, so there is nothing to open on it."))
      << failed->message;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second.at("outcome"), AnalyticsEvent::Value(std::string("failed")));
}

}  // namespace
}  // namespace quarro::app
