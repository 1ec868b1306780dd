// The session lock against the fake orchestrator over real sockets, in virtual time: heartbeats every 10
// seconds, failures that keep the claim, a 409 that ends it once, and the release on stop.
#include <gtest/gtest.h>

#include "quarro/platform/dispatch/VirtualClock.hpp"

#include "orchestrator/tests/OrchestratorTestSupport.hpp"
#include "streaming/connect/SessionLock.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::MainExecutor;
using quarro::testing::RecordedRequest;
using quarro::testing::Reply;

// Joins two kinds of time: the lock's ten-second waits run on a clock the test moves by hand,
// while the HTTP replies come back in real time and have to be waited for with driveUntil. A test
// scripts the heartbeat answers, starts the lock and polls main once so that the lock reaches its
// wait, then moves the clock and checks which requests the fake recorded. The mutex guards the
// scripted statuses, which the route handler uses up while the test runs.
struct Fixture {
  Fixture() {
    static testing_support::ConfigHome home;  // identity headers read the defaults store
    fake.start();
  }

  MainExecutor& main = MainExecutor::shared();
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  quarro::testing::FakeOrchestrator fake;
  std::vector<int> statuses;  // what the heartbeat route answers, in turn; 200 once they run out
  int lost = 0;

  OrchestratorClient client() {
    return OrchestratorClient(
        fake.baseUrl(), [] { return testing_support::provideToken("tok"); }, sharedUrlSession());
  }
  // Without a machine the requests go to /v1/workstations/w1/session; with one they go to
  // /v1/workspaces/w1/machines/<machine>/session. The 10 is the heartbeat interval in seconds.
  std::unique_ptr<SessionLock> lock(std::optional<std::string> machine = std::nullopt) {
    return std::make_unique<SessionLock>(client(), "w1", std::move(machine), "dev-1", 10,
                                         SessionLock::Services{.main = main, .clock = clock});
  }
  void answerHeartbeats(const std::string& pattern) {
    fake.route("POST", pattern, [this](const RecordedRequest&) {
      std::lock_guard guard(mutex);
      // Each request takes one status off the front: with {200, 409} the first beat gets 200, the
      // second 409 and later ones 200 again.
      const int status = statuses.empty() ? 200 : statuses.front();
      if (!statuses.empty()) statuses.erase(statuses.begin());
      return Reply{status, {{"Content-Type", "application/json"}}, status == 200 ? "{}" : R"({"error":"x"})"};
    });
  }
  std::vector<RecordedRequest> heartbeats() {
    std::vector<RecordedRequest> out;
    for (auto& r : fake.requests())
      if (r.path.ends_with("/heartbeat")) out.push_back(r);
    return out;
  }
  // Moves time on by `by` and lets the heartbeat that falls due finish before returning.
  void pass(std::chrono::seconds by, std::size_t beatsAfter) {
    clock.advance(by);
    // The request count alone is not enough, since a beat is recorded before its reply has been
    // handled. A sleeper on the clock shows that the lock waits for its next beat; moving time
    // before that would make the next beat fall due late.
    ASSERT_TRUE(streamtest::driveUntil(main, [&] {
      return heartbeats().size() >= beatsAfter && clock.sleepers() > 0;
    })) << heartbeats().size();
  }
  std::mutex mutex;
};

TEST(SessionLock, BeatsEveryTenSecondsWithTheDeviceId) {
  Fixture f;
  f.answerHeartbeats("/v1/workstations/w1/session/heartbeat");
  auto lock = f.lock();
  lock->start([&] { ++f.lost; });
  // The first wait must be registered before time moves, otherwise the 9 seconds below would not
  // count towards the first beat.
  f.main.poll();
  f.clock.advance(9s);
  EXPECT_TRUE(f.heartbeats().empty());
  f.pass(1s, 1);
  f.pass(10s, 2);
  f.pass(10s, 3);
  const auto beats = f.heartbeats();
  ASSERT_EQ(beats.size(), 3u);
  EXPECT_EQ(beats[0].body, R"({"device_id":"dev-1"})");
  EXPECT_EQ(beats[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(f.lost, 0);
  EXPECT_TRUE(lock->isBeating());
  lock->stop();
}

TEST(SessionLock, MachineNamesArePercentEncodedInThePath) {
  Fixture f;
  f.answerHeartbeats("**");
  // The catch-all pattern answers whatever path is sent, so a wrong encoding shows up in the
  // comparison below and not as an unmatched route.
  auto lock = f.lock("gpu box/1");
  lock->start({});
  f.main.poll();
  f.pass(10s, 1);
  // The slash in the name must become %2F, or it would split the machine into two path segments.
  EXPECT_EQ(f.heartbeats()[0].path, "/v1/workspaces/w1/machines/gpu%20box%2F1/session/heartbeat");
  lock->stop();
}

TEST(SessionLock, OtherFailuresKeepTheClaim) {
  Fixture f;
  f.statuses = {401, 500, 404, 200};
  f.answerHeartbeats("/v1/workstations/w1/session/heartbeat");
  auto lock = f.lock();
  lock->start([&] { ++f.lost; });
  f.main.poll();
  // Four scripted answers and one default 200: a fifth beat proves the loop goes on after the
  // failures.
  for (std::size_t beat = 1; beat <= 5; ++beat) f.pass(10s, beat);
  EXPECT_EQ(f.lost, 0);
  EXPECT_TRUE(lock->isBeating());
  lock->stop();
}

TEST(SessionLock, AConflictEndsItOnceWithoutARelease) {
  Fixture f;
  f.statuses = {200, 409};
  f.answerHeartbeats("/v1/workstations/w1/session/heartbeat");
  auto lock = f.lock();
  int second = 0;
  lock->start([&] { ++f.lost; });
  lock->start([&] { ++second; });  // already beating: the first handler stays
  f.main.poll();
  f.pass(10s, 1);
  // pass() does not fit here: it waits for another sleep on the clock, and a lock ended by the 409
  // has no next beat to sleep for.
  f.clock.advance(10s);
  ASSERT_TRUE(streamtest::driveUntil(f.main, [&] { return f.lost == 1; }));
  EXPECT_FALSE(lock->isBeating());
  // Time for six more beats, had the loop survived.
  f.clock.advance(60s);
  f.main.poll();
  EXPECT_EQ(f.heartbeats().size(), 2u);
  EXPECT_EQ(f.lost, 1);
  EXPECT_EQ(second, 0);
  for (const auto& r : f.fake.requests()) EXPECT_NE(r.method, "DELETE");
}

TEST(SessionLock, StopBeforeTheFirstBeatReleasesAndSendsNoHeartbeat) {
  Fixture f;
  f.answerHeartbeats("/v1/workstations/w1/session/heartbeat");
  f.fake.route("DELETE", "/v1/workstations/w1/session", Reply{204, {}, ""});
  auto lock = f.lock();
  lock->start([&] { ++f.lost; });
  f.main.poll();
  f.clock.advance(5s);
  lock->stop();
  // stop() does not wait for the release, so main is driven until the DELETE reaches the fake.
  ASSERT_TRUE(streamtest::driveUntil(f.main, [&] { return !f.fake.requests().empty(); }));
  const auto requests = f.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  // The release names the device in the query, whereas a heartbeat carries it in the body.
  EXPECT_EQ(requests[0].target, "/v1/workstations/w1/session?device_id=dev-1");
  f.clock.advance(60s);
  f.main.poll();
  EXPECT_TRUE(f.heartbeats().empty());
}

TEST(SessionLock, AConflictAnsweredAfterStopCallsNothing) {
  Fixture f;
  f.fake.route("POST", "/v1/workstations/w1/session/heartbeat",
               Reply{409, {}, "", std::chrono::milliseconds{300}});
  f.fake.route("DELETE", "/v1/workstations/w1/session", Reply{500, {}, ""});  // a failed release is ignored
  auto lock = f.lock();
  lock->start([&] { ++f.lost; });
  f.main.poll();
  f.clock.advance(10s);
  // The fake records the request before its delayed answer goes out, so stop() below falls between
  // the two.
  ASSERT_TRUE(streamtest::driveUntil(f.main, [&] { return f.heartbeats().size() == 1; }));
  lock->stop();
  // The condition never holds, so main runs for the full 600 ms, twice the delay of the 409, and a
  // late callback would have had time to arrive.
  streamtest::driveUntil(
      f.main, [] { return false; }, 600ms);
  EXPECT_EQ(f.lost, 0);
  EXPECT_FALSE(lock->isBeating());
}

}  // namespace
}  // namespace quarro::app
