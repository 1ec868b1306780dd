// Reconnection in virtual time: the 1, 2, 4, 8 and 15 second timeline and giving up after five attempts,
// runs that never connected, a workspace that is moving, ready or gone, and stops or restarts that arrive
// while a reconnection waits.
#include <gtest/gtest.h>

#include "StreamControllerFixture.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::Async;
using streamtest::ControllerFixture;

constexpr int kTerminated = static_cast<int>(0x80030023u);

TEST(StreamReconnect, ALostConnectionIsTriedFiveTimesThenGivenUp) {
  ControllerFixture f;
  const auto config = ControllerFixture::config();
  f.controller->start(config);
  f.connect();
  f.listener().connectionTerminated(kTerminated);
  EXPECT_EQ(f.status(), "reconnecting(1)");
  EXPECT_EQ(f.lastLine(), "⟳ Reconnecting (attempt 1/5, in 1s) — connection terminated (" +
                              std::to_string(kTerminated) + ")");
  EXPECT_FALSE(f.controller->videoDecoder());  // the attempt is torn down while waiting

  const std::chrono::seconds delays[] = {1s, 2s, 4s, 8s, 15s};
  for (int attempt = 1; attempt <= 5; ++attempt) {
    const std::size_t before = f.sessions.sessions.size();
    f.advance(delays[attempt - 1] - 1ms);
    EXPECT_EQ(f.sessions.sessions.size(), before) << "attempt " << attempt << " came early";
    f.advance(1ms);
    ASSERT_EQ(f.sessions.sessions.size(), before + 1) << "attempt " << attempt;
    EXPECT_EQ(f.status(), "connecting");
    EXPECT_EQ(f.sessions.last().config.rikey, config.rikey);  // without refreshTarget: the same configuration
    // The attempt fails at a stage; the core's termination report that follows finds no listener.
    auto listener = f.sessions.listener();
    listener->stageFailed("RTSP_HANDSHAKE", -1);
    listener->connectionTerminated(kTerminated);
    if (attempt < 5) {
      EXPECT_EQ(f.status(), "reconnecting(" + std::to_string(attempt + 1) + ")");
      EXPECT_EQ(f.lastLine(), "⟳ Reconnecting (attempt " + std::to_string(attempt + 1) + "/5, in " +
                                  std::to_string(delays[attempt].count()) +
                                  "s) — RTSP_HANDSHAKE failed (-1)");
    }
  }
  // The sixth failure does not wait.
  EXPECT_EQ(f.status(), "terminated(-1)");
  EXPECT_EQ(f.lastLine(), "✗ Reconnect failed after 5 attempts");
  f.advance(60s);
  EXPECT_EQ(f.sessions.sessions.size(), 6u);
  EXPECT_EQ(f.statusChanges.back(), "terminated(-1)");
}

TEST(StreamReconnect, AnAttemptThatConnectsStartsTheCountAgain) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  f.connect();
  f.listener().connectionTerminated(kTerminated);
  f.advance(1s);
  f.sessions.listener()->stageFailed("CONTROL_STREAM_START", -1);
  EXPECT_EQ(f.status(), "reconnecting(2)");
  f.advance(2s);
  f.connect();
  EXPECT_EQ(f.controller->reconnectAttempt(), 0);
  f.listener().connectionTerminated(kTerminated);
  EXPECT_EQ(f.status(), "reconnecting(1)");
  EXPECT_EQ(f.lastLine(), "⟳ Reconnecting (attempt 1/5, in 1s) — connection terminated (" +
                              std::to_string(kTerminated) + ")");
}

TEST(StreamReconnect, ARunThatNeverConnectedIsNotRetried) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  f.listener().stageFailed("NAME_RESOLUTION", -1);
  f.listener().connectionTerminated(kTerminated);
  EXPECT_EQ(f.status(), "failed(NAME_RESOLUTION, -1)");  // the failed stage stays the cause
  EXPECT_EQ(f.lines(),
            (std::vector<std::string>{"✗ NAME_RESOLUTION (code -1)",
                                      "■ Connection terminated (code " + std::to_string(kTerminated) + ")"}));
  f.advance(60s);
  EXPECT_EQ(f.sessions.sessions.size(), 1u);

  ControllerFixture g;
  g.controller->start(ControllerFixture::config());
  g.listener().connectionTerminated(kTerminated);
  EXPECT_EQ(g.status(), "terminated(" + std::to_string(kTerminated) + ")");
  g.advance(60s);
  EXPECT_EQ(g.sessions.sessions.size(), 1u);
}

// A workspace's answers in turn; the last one repeats.
struct Workspace {
  std::vector<ReconnectTarget> answers;
  int asks = 0;
  std::function<Async<ReconnectTarget>()> refresh() {
    return [this]() -> Async<ReconnectTarget> {
      const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(asks), answers.size() - 1);
      ++asks;
      co_return answers[i];
    };
  }
};

TEST(StreamReconnect, AMovingWorkspaceIsWaitedForWithoutUsingUpAttempts) {
  ControllerFixture f;
  auto fresh = ControllerFixture::config();
  Workspace w{{ReconnectTarget::ready(fresh), ReconnectTarget::ready(fresh), ReconnectTarget::moving()}};
  f.controller->refreshTarget = w.refresh();
  f.controller->start(ControllerFixture::config());
  f.connect();
  f.listener().connectionTerminated(kTerminated);
  f.advance(1s);
  f.sessions.listener()->stageFailed("RTSP_HANDSHAKE", -1);
  f.advance(2s);
  f.sessions.listener()->stageFailed("RTSP_HANDSHAKE", -1);
  EXPECT_EQ(f.status(), "reconnecting(3)");
  const std::size_t sessions = f.sessions.sessions.size();

  // From here on the workspace is moving: each answer logs attempt 3 again and asks 4 seconds later.
  f.advance(4s);
  EXPECT_EQ(w.asks, 3);
  EXPECT_EQ(f.status(), "reconnecting(3)");
  EXPECT_EQ(f.lastLine(), "⟳ Reconnecting (attempt 3/5, in 4s) — moving to another machine");
  f.advance(4s);
  EXPECT_EQ(w.asks, 4);
  EXPECT_EQ(f.controller->reconnectAttempt(), 3);
  // The first moving answer came 7 s after the loss; the answer 240 s after it gives up.
  f.advance(235s);
  EXPECT_EQ(f.status(), "reconnecting(3)");
  EXPECT_EQ(w.asks, 2 + 60);
  f.advance(1s);
  EXPECT_EQ(f.status(), "terminated(-1)");
  EXPECT_EQ(f.lastLine(), "✗ The workspace did not come back");
  EXPECT_EQ(w.asks, 2 + 61);
  EXPECT_EQ(f.sessions.sessions.size(), sessions);  // nothing was launched while it moved
}

TEST(StreamReconnect, MovingThenReadyLaunchesTheNewConfiguration) {
  ControllerFixture f;
  auto moved = ControllerFixture::config();
  moved.host = "10.9.9.9";
  Workspace w{{ReconnectTarget::moving(), ReconnectTarget::moving(), ReconnectTarget::ready(moved)}};
  f.controller->refreshTarget = w.refresh();
  f.controller->start(ControllerFixture::config());
  f.connect();
  f.listener().connectionTerminated(kTerminated);
  f.advance(3s);
  EXPECT_EQ(w.asks, 3);
  EXPECT_EQ(f.status(), "connecting");
  EXPECT_EQ(f.sessions.last().config.host, "10.9.9.9");
  EXPECT_EQ(f.controller->lastConfig()->host, "10.9.9.9");
  // The move is over: a later loss waits afresh, and moving again would get its full 240 seconds.
  f.connect();
  f.listener().connectionTerminated(kTerminated);
  EXPECT_EQ(f.status(), "reconnecting(1)");
}

TEST(StreamReconnect, AWorkspaceThatIsGoneEndsTheStream) {
  ControllerFixture f;
  Workspace w{{ReconnectTarget::gone()}};
  f.controller->refreshTarget = w.refresh();
  f.controller->start(ControllerFixture::config());
  f.connect();
  f.listener().connectionTerminated(kTerminated);
  f.advance(1s);
  EXPECT_EQ(f.status(), "terminated(-1)");
  EXPECT_EQ(f.lastLine(), "✗ The workspace is no longer running");
  EXPECT_EQ(f.sessions.sessions.size(), 1u);
}

TEST(StreamReconnect, AStopWhileWaitingLaunchesNothing) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  f.connect();
  f.listener().connectionTerminated(kTerminated);
  f.advance(500ms);
  f.controller->stop();
  f.advance(60s);
  EXPECT_EQ(f.status(), "idle");
  EXPECT_EQ(f.sessions.sessions.size(), 1u);
}

// The workspace answers only after `delay`, so a stop or a new start can come in between.
ReconnectTarget::Ready readyLater(SessionConfig c) {
  return {std::move(c)};
}

TEST(StreamReconnect, AnAnswerThatComesAfterStopOrRestartIsDropped) {
  for (bool restart : {false, true}) {
    ControllerFixture f;
    auto late = ControllerFixture::config();
    late.host = "late.example";
    f.controller->refreshTarget = [&]() -> Async<ReconnectTarget> {
      co_await f.clock.sleepFor(5s);
      co_return ReconnectTarget{readyLater(late)};
    };
    f.controller->start(ControllerFixture::config());
    f.connect();
    f.listener().connectionTerminated(kTerminated);
    f.advance(1s);  // the workspace is being asked
    auto next = ControllerFixture::config();
    next.host = "next.example";
    if (restart)
      f.controller->start(next);
    else
      f.controller->stop();
    f.advance(10s);
    if (restart) {
      EXPECT_EQ(f.status(), "connecting");
      ASSERT_EQ(f.sessions.sessions.size(), 2u);
      EXPECT_EQ(f.sessions.last().config.host, "next.example");
      EXPECT_EQ(f.controller->lastConfig()->host, "next.example");
    } else {
      EXPECT_EQ(f.status(), "idle");
      EXPECT_EQ(f.sessions.sessions.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace quarro::app
