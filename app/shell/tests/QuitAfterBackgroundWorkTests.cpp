// Quitting after each flow that leaves work waiting on the main thread ends the process cleanly: a connect
// that failed, an open stream (its heartbeat and status polls), an attach whose reply has not come, and an
// open application tunnel. Each flow runs in a child (this test binary again, running only that flow) on
// the app's own main executor, system clock and HTTP session; the child ends the way the app does and
// returns, so its objects and then the process's static ones go. The parent asserts the child exited with 0
// and, under ASan, without a report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/process/Run.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"
#include "quarro/testing/TempDir.hpp"

#include "apps/AppTunnels.hpp"
#include "machines/MachinesViewModel.hpp"
#include "shell/OpenStreams.hpp"
#include "shell/ProcessEnd.hpp"
#include "streaming/host/tests/HostTestSupport.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::Async;

const char* flowVariable = "QUARRO_QUIT_FLOW";
const char* flows[] = {"connect failed", "stream open", "attach running", "tunnel open"};

// Runs the app's main executor until `reached`, for at most 30 seconds.
bool runUntil(const std::function<bool()>& reached) {
  auto& main = platform::dispatch::MainExecutor::shared();
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (!reached()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    main.runUntil(std::chrono::steady_clock::now() + 5ms);
  }
  return true;
}

// A port on this computer that nothing listens on.
unsigned short closedPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// The streaming host's side of a connect, on the app's executor and the system clock.
struct StreamWorld {
  StreamWorld() {
    host.start();
    world.relayTo(host);
    ConnectServices env;
    env.host = world.environment();
    env.stream.main = platform::dispatch::MainExecutor::shared();
    env.stream.clock = platform::dispatch::Clock::system();
    env.stream.makeSession = recorder.factory();
    env.stream.makePictureSink = [] { return std::make_shared<platform::video::HeadlessSink>(); };
    env.stream.makeAudioOutput = [] { return std::make_shared<platform::audio::RecordingAudioOutput>(); };
    env.stream.settings = world.settings;
    env.deviceId = [] { return std::string("dev-1"); };
    coordinator = std::make_shared<ConnectCoordinator>(std::move(env));
    streams.add(coordinator);
  }

  PairingTarget target(unsigned short httpPort, unsigned short httpsPort) const {
    PairingTarget t;
    t.address = "127.0.0.1";
    t.httpPort = httpPort;
    t.httpsPort = httpsPort;
    t.width = 1920;
    t.height = 1080;
    t.bitrateKbps = 25000;
    t.workstationId = "w1";
    t.region = "us-east-1";
    return t;
  }
  void connect(PairingTarget t) {
    platform::dispatch::spawn(
        platform::dispatch::MainExecutor::shared().executor(),
        [c = coordinator, t]() -> Async<void> { co_await c->connect(t, hosttest::HostWorld::token()); });
  }
  // Answers each recorded session's start, as a host that streams would.
  bool started() {
    auto latest = recorder.sessions.empty() ? nullptr : recorder.sessions.back();
    if (latest && latest != answered && latest->count("start") > 0) {
      answered = latest;
      if (auto listener = latest->listener.lock()) listener->connectionStarted();
    }
    return coordinator->presenting.get();
  }

  hosttest::HostWorld world;
  quarro::testing::FakeHostApi host;
  streamtest::SessionRecorder recorder;
  std::shared_ptr<streamtest::RecordingSession> answered;
  std::shared_ptr<ConnectCoordinator> coordinator;
  OpenStreams streams;
};

class TokenSession : public SignedInSession {
 public:
  Async<std::optional<std::string>> validAccessToken() override { co_return std::string("tok"); }
};

// The tool beside the app, standing in for `quarro open`: reports the tunnel open and keeps it so.
const char* kOpenTool = R"SH(#!/bin/sh
printf '{"event":"open","url":"http://localhost:8081/","local_port":8081,"remote_port":8080,"id":"%s","name":"Blender"}\n' "$2"
trap 'exit 0' TERM
while :; do sleep 0.05; done
)SH";

// One flow up to the point where its work waits on the main thread; false when it never got there.
bool runFlow(const std::string& flow, const std::filesystem::path& scratch,
             std::vector<std::shared_ptr<void>>& keep) {
  if (flow == "connect failed") {
    auto w = std::make_shared<StreamWorld>();
    keep.push_back(w);
    w->connect(w->target(closedPort(), closedPort()));
    return runUntil([&] { return w->coordinator->error.get().has_value(); });
  }
  if (flow == "stream open") {
    auto w = std::make_shared<StreamWorld>();
    keep.push_back(w);
    w->connect(w->target(w->host.httpPort(), w->host.httpsPort()));
    return runUntil([&] { return w->started(); });
  }
  if (flow == "attach running") {
    auto fake = std::make_shared<quarro::testing::FakeOrchestrator>();
    fake->start();
    fake->route("POST", "/v1/workspaces/w1/machines", quarro::testing::Reply{.hang = true});
    keep.push_back(fake);
    MachinesViewModel::Services services;
    services.clients.baseUrl = [base = fake->baseUrl()](std::optional<std::string_view>) { return base; };
    auto machines = std::make_shared<MachinesViewModel>(services);
    keep.push_back(machines);
    platform::dispatch::spawn(
        platform::dispatch::MainExecutor::shared().executor(), [machines]() -> Async<void> {
          std::vector<MachinesViewModel::WorkspaceRef> workspaces{{"w1", std::nullopt}};
          co_await machines->load(std::make_shared<TokenSession>(), std::move(workspaces));
          (void)co_await machines->attach("w1", "gpu-1", "gpu-24", std::nullopt);
        });
    return runUntil([&] {
      for (auto& r : fake->requests())
        if (r.method == "POST" && r.path == "/v1/workspaces/w1/machines") return true;
      return false;
    });
  }
  if (flow == "tunnel open") {
    auto tool = scratch / "quarro";
    std::ofstream(tool) << kOpenTool;
    ::chmod(tool.c_str(), 0755);
    AppTunnels::Services services;
    services.tool = [tool]() -> std::optional<std::filesystem::path> { return tool; };
    services.openUrl = [](const std::string&) { return true; };
    services.track = [](std::string, AnalyticsEvent::Params) {};
    // Kept for the whole process, as the app's own tunnels are.
    static auto* tunnels = new AppTunnels(services);
    tunnels->open({"blender", "Blender"}, "w1", "m1");
    bool open = runUntil([&] {
      for (auto& t : tunnels->tunnelsOf("w1", "m1"))
        if (std::holds_alternative<AppTunnel::Open>(t.phase)) return true;
      return false;
    });
    // The app's will-quit hook.
    tunnels->closeAll();
    return open;
  }
  return false;
}

TEST(QuitAfterBackgroundWork, EachFlowEndsTheProcessCleanly) {
  if (std::getenv(flowVariable)) GTEST_SKIP() << "the child runs only its flow";
  for (const char* flow : flows) {
    SCOPED_TRACE(flow);
    quarro::testing::TempDir dir("quarro-quit");
    platform::process::LaunchOptions child{
        .program = std::filesystem::read_symlink("/proc/self/exe").string(),
        .arguments = {"--gtest_filter=QuitAfterBackgroundWorkChild.RunsItsFlowThenEndsAsTheAppDoes"}};
    child.setEnvironment[flowVariable] = flow;
    child.setEnvironment["QUARRO_QUIT_SCRATCH"] = dir.path().string();
    child.setEnvironment["XDG_CONFIG_HOME"] = dir.path().string();
    child.removeEnvironment = {"QUARRO_CRASH_ENDPOINT"};
    auto ran = platform::process::run(child);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_TRUE(ran->status.success()) << ran->standardOutput << ran->standardError;
    EXPECT_NE(ran->standardOutput.find(std::string("reached: ") + flow), std::string::npos)
        << ran->standardOutput;
    EXPECT_EQ(ran->standardError.find("AddressSanitizer"), std::string::npos) << ran->standardError;
  }
}

TEST(QuitAfterBackgroundWorkChild, RunsItsFlowThenEndsAsTheAppDoes) {
  const char* flow = std::getenv(flowVariable);
  if (!flow) GTEST_SKIP() << "runs as the child of QuitAfterBackgroundWork only";
  const char* scratch = std::getenv("QUARRO_QUIT_SCRATCH");
  ASSERT_TRUE(scratch);
  std::vector<std::shared_ptr<void>> keep;
  ASSERT_TRUE(runFlow(flow, scratch, keep)) << flow << " never got under way";
  std::printf("reached: %s\n", flow);
  std::fflush(stdout);
  ProcessEnd::afterMainLoop(platform::dispatch::MainExecutor::shared());
  // What main's locals are, in the app, goes now; the static objects at exit.
  keep.clear();
}

}  // namespace
}  // namespace quarro::app
