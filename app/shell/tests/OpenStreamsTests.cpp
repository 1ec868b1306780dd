// Quitting ends every stream the pages started and lets each session be given back before the app goes.
#include <gtest/gtest.h>

#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"

#include "shell/OpenStreams.hpp"
#include "streaming/host/tests/HostTestSupport.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::Async;
using platform::ui::QuitReply;

const char* workspaceSession = "/v1/workstations/w1/session";

// A connect flow against the fake orchestrator and streaming host, the stream played by a recording session.
struct StreamWorld {
  StreamWorld() {
    main.poll();
    host.start();
    world.relayTo(host);
    ConnectServices env;
    env.host = world.environment();
    env.host.clock = clock;
    env.stream.main = main;
    env.stream.clock = clock;
    env.stream.makeSession = recorder.factory();
    env.stream.makePictureSink = [] { return std::make_shared<platform::video::HeadlessSink>(); };
    env.stream.makeAudioOutput = [] { return std::make_shared<platform::audio::RecordingAudioOutput>(); };
    env.stream.settings = world.settings;
    env.deviceId = [] { return std::string("dev-1"); };
    coordinator = std::make_shared<ConnectCoordinator>(std::move(env));
  }

  // Streams workspace w1 until the stream window would show.
  void connect() {
    PairingTarget target;
    target.address = "127.0.0.1";
    target.httpPort = host.httpPort();
    target.httpsPort = host.httpsPort();
    target.width = 1920;
    target.height = 1080;
    target.bitrateKbps = 25000;
    target.workstationId = "w1";
    target.region = "us-east-1";
    bool done = false;
    platform::dispatch::spawn(main.executor(), [&, target]() -> Async<void> {
      co_await coordinator->connect(target, hosttest::HostWorld::token());
      done = true;
    });
    std::shared_ptr<streamtest::RecordingSession> answered;
    drive([&] {
      auto latest = recorder.sessions.empty() ? nullptr : recorder.sessions.back();
      if (latest && latest != answered && latest->count("start") > 0) {
        answered = latest;
        if (auto listener = latest->listener.lock()) listener->connectionStarted();
      }
      return done;
    });
  }

  // Runs the main executor in real time and the virtual clock in 100 ms steps until `finished`.
  void drive(const std::function<bool()>& finished) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!finished()) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
      main.runUntil(std::chrono::steady_clock::now() + 2ms);
      if (clock.sleepers() > 0 && main.poll() == 0) clock.advance(100ms);
    }
  }

  platform::dispatch::MainExecutor& main = platform::dispatch::MainExecutor::shared();
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  hosttest::HostWorld world;
  quarro::testing::FakeHostApi host;
  streamtest::SessionRecorder recorder;
  std::shared_ptr<ConnectCoordinator> coordinator;
};

TEST(OpenStreams, QuittingEndsTheStreamAndAsksTheLastFlushOnlyOnceTheSessionIsGivenBack) {
  StreamWorld w;
  w.connect();
  ASSERT_TRUE(w.coordinator->holdsClaim());
  ASSERT_EQ(w.world.sessions.holder(workspaceSession), "dev-1");
  OpenStreams streams;
  streams.add(w.coordinator);

  std::vector<std::string> order;
  w.world.sessions.onEvent([&](const std::string& event) {
    if (event.starts_with("release")) order.push_back("released");
  });
  int proceeded = 0;
  auto reply = streams.shouldQuit([&] { ++proceeded; },
                                  [&](std::function<void()>) {
                                    order.push_back("last flush asked");
                                    return false;  // nothing queued: the quit goes on at once
                                  },
                                  w.main);
  EXPECT_EQ(reply, QuitReply::later);
  EXPECT_FALSE(w.coordinator->presenting.get());
  EXPECT_FALSE(w.coordinator->holdsClaim());
  w.drive([&] { return proceeded > 0; });
  EXPECT_EQ(proceeded, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"released", "last flush asked"}));
  EXPECT_EQ(w.world.sessions.holder(workspaceSession), std::nullopt);
}

TEST(OpenStreams, WithoutAStreamTheLastFlushAnswersAtOnce) {
  StreamWorld w;
  OpenStreams streams;
  streams.add(w.coordinator);  // a page's flow that never connected
  struct Case {
    bool flushing;
    QuitReply reply;
  };
  for (auto c : {Case{true, QuitReply::later}, Case{false, QuitReply::now}}) {
    int proceeded = 0, asked = 0;
    std::function<void()> handed;
    auto reply = streams.shouldQuit([&] { ++proceeded; },
                                    [&](std::function<void()> done) {
                                      ++asked;
                                      handed = done;
                                      return c.flushing;
                                    },
                                    w.main);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(asked, 1);
    // The flush, when it runs, is the one that lets the quit go on.
    ASSERT_TRUE(handed);
    handed();
    EXPECT_EQ(proceeded, 1);
  }
  // A flow that is gone is passed over.
  w.coordinator.reset();
  EXPECT_EQ(streams.shouldQuit([] {}, [](std::function<void()>) { return false; }, w.main), QuitReply::now);
}

}  // namespace
}  // namespace quarro::app
