// A whole connect against every fake at once, in real time: the fake orchestrator claims the session and
// relays the PIN, the fake host pairs, lists and launches a fake stream host with the launch's key, and the
// real stream core behind its facade connects to it until the window is to be shown.
#include <gtest/gtest.h>

#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"

#include "streaming/connect/ConnectCoordinator.hpp"
#include "streaming/host/HostCrypto.hpp"
#include "streaming/host/tests/HostTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;

TEST(ConnectEndToEnd, FromAWorkspaceTargetToPresentingAgainstAllFakes) {
  auto& main = platform::dispatch::MainExecutor::shared();
  main.poll();
  hosttest::HostWorld world;
  quarro::testing::FakeHostApi host;
  host.start();
  world.relayTo(host);

  ConnectServices env;
  env.host = world.environment();
  env.stream.main = main;
  env.stream.clock = platform::dispatch::Clock::system();
  env.stream.makeSession = [&main](std::weak_ptr<bridge::QuarroStreamListener> listener) {
    return makeBridgeFacadeSession(std::move(listener),
                                   [&main](std::function<void()> work) { main.post(std::move(work)); });
  };
  env.stream.makePictureSink = [] { return std::make_shared<platform::video::HeadlessSink>(); };
  env.stream.makeAudioOutput = [] { return std::make_shared<platform::audio::RecordingAudioOutput>(); };
  env.stream.settings = world.settings;
  env.deviceId = [] { return std::string("dev-e2e"); };
  ConnectCoordinator coordinator(std::move(env));

  PairingTarget target;
  target.address = "127.0.0.1";
  target.httpPort = host.httpPort();
  target.httpsPort = host.httpsPort();
  target.width = 1280;
  target.height = 720;
  target.bitrateKbps = 8000;
  target.workstationId = "w1";
  hosttest::run(coordinator.connect(target, hosttest::HostWorld::token()));

  EXPECT_EQ(coordinator.error.get(), std::nullopt);
  EXPECT_TRUE(coordinator.presenting.get());
  EXPECT_EQ(coordinator.stream().status.get(), StreamStatus::connected());
  EXPECT_EQ(world.sessions.holder("/v1/workstations/w1/session"), "dev-e2e");
  ASSERT_NE(host.streamHost(), nullptr);
  // The stream host was started with the key the launch carried, and the session used it.
  const auto& config = coordinator.stream().lastConfig();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->ports.rtsp, host.streamHost()->rtspPort());
  std::string rikey;
  for (const auto& [name, value] : quarro::testing::FakeHostApi::queryItems(host.httpsRequests().back()))
    if (name == "rikey") rikey = value;
  EXPECT_EQ(rikey, HostCrypto::hexEncode(config->rikey));
  // The stream's log never shows the key the launch URL carried.
  for (const auto& line : coordinator.stream().lines.get())
    EXPECT_EQ(line.text.find(rikey), std::string::npos) << line.text;

  coordinator.disconnect(Analytics::StreamEnd::user);
  ASSERT_TRUE(streamtest::driveUntil(
      main, [&] { return host.cancels() == 1 && !world.sessions.holder("/v1/workstations/w1/session"); }));
  EXPECT_EQ(coordinator.stream().status.get(), StreamStatus::idle());
}

}  // namespace
}  // namespace quarro::app
