// The usage-event client against the fake orchestrator over real sockets, in virtual time: the queue, the
// batches and their wire form, the periodic flush, streams, quitting and signing out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"

#include "auth/Analytics.hpp"
#include "auth/tests/AuthTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using testing_support::driveUntil;

class AnalyticsTest : public ::testing::Test {
 protected:
  Analytics::TokenProvider provider(std::optional<std::string> token = std::string("tok")) {
    return [this, token]() -> platform::dispatch::Async<std::optional<std::string>> {
      ++tokenCalls;
      co_return token;
    };
  }

  UrlSession session() {
    return [this](platform::net::HttpRequest r) {
      sent.push_back(r);
      return send(this, std::move(r));
    };
  }
  // Counts the post as out until its answer is back, so a test can wait for a flush to end.
  static platform::dispatch::Async<platform::net::HttpResult> send(AnalyticsTest* test,
                                                                   platform::net::HttpRequest r) {
    ++test->outstanding;
    auto result = co_await test->http.send(std::move(r));
    --test->outstanding;
    co_return result;
  }

  // The events of each post the fake received, by name.
  std::vector<std::vector<std::string>> postedNames() {
    std::vector<std::vector<std::string>> out;
    for (const auto& post : fake.eventPosts()) {
      std::vector<std::string> names;
      auto body = nlohmann::json::parse(post.body);
      for (const auto& e : body["events"]) names.push_back(e["name"]);
      out.push_back(std::move(names));
    }
    return out;
  }

  void trackNumbered(int from, int to) {
    for (int i = from; i < to; ++i) analytics.track("e" + std::to_string(i));
  }

  bool waitForPosts(std::size_t count) {
    return driveUntil(main, [&] { return fake.eventPosts().size() >= count; });
  }
  // Waits until the fake has `count` posts and every answer is back with the client: the flush that sent
  // them has ended.
  bool waitForAnsweredPosts(std::size_t count) {
    return driveUntil(main, [&] { return fake.eventPosts().size() >= count && outstanding == 0; });
  }

  // Runs what is ready, then waits until every post the client has started has reached the fake (answered
  // or held), so a check that nothing more was sent sees all there is.
  void settle() {
    main.poll();
    EXPECT_TRUE(driveUntil(main, [&] { return clearedPosts + fake.eventPosts().size() >= sent.size(); }))
        << "a post never reached the fake";
  }
  // Forgets the posts the fake has had so far.
  void clearPosts() {
    clearedPosts += fake.eventPosts().size();
    fake.clearRequests();
  }

  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  quarro::testing::FakeOrchestrator fake;
  bool started = (fake.start(), true);  // the client below needs the port
  platform::net::HttpClient http{main.executor()};
  platform::defaults::DefaultsStore defaults;
  std::vector<platform::net::HttpRequest> sent;
  int outstanding = 0;
  int tokenCalls = 0;
  std::size_t clearedPosts = 0;
  Analytics analytics{
      {.defaults = defaults, .baseUrl = fake.baseUrl(), .session = session(), .main = main, .clock = clock}};
};

TEST_F(AnalyticsTest, QueueKeepsTheNewestHundredUntilAProviderIsAttached) {
  trackNumbered(0, 101);
  settle();
  EXPECT_TRUE(fake.eventPosts().empty()) << "no provider: nothing is sent, whatever the queue holds";
  ASSERT_EQ(analytics.queuedEvents().size(), 100u);
  EXPECT_EQ(analytics.queuedEvents().front().name, "e1");
  EXPECT_EQ(analytics.queuedEvents().back().name, "e100");
}

TEST_F(AnalyticsTest, SixtyQueuedGoAsThreeBatchesWithOneToken) {
  trackNumbered(0, 60);
  analytics.attach(provider());
  ASSERT_TRUE(waitForPosts(3));
  settle();
  auto posts = postedNames();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].size(), 25u);
  EXPECT_EQ(posts[1].size(), 25u);
  EXPECT_EQ(posts[2].size(), 10u);
  EXPECT_EQ(posts[0].front(), "e0");
  EXPECT_EQ(posts[2].back(), "e59");
  EXPECT_EQ(tokenCalls, 1);
  EXPECT_TRUE(analytics.queuedEvents().empty());

  // The wire form of one send.
  auto first = fake.eventPosts().front();
  std::vector<std::string> names;
  for (const auto& [k, v] : first.headers) names.push_back(k);
  auto at = [&](const std::string& n) { return std::ranges::find(names, n) - names.begin(); };
  EXPECT_LT(at("Authorization"), at("X-Quarro-Client"));
  EXPECT_LT(at("X-Quarro-Client"), at("X-Quarro-Platform"));
  EXPECT_LT(at("X-Quarro-Install"), at("Content-Type"));
  EXPECT_EQ(first.header("Authorization"), "Bearer tok");
  EXPECT_EQ(first.header("X-Quarro-Client"), "desktop");
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  EXPECT_TRUE(first.body.starts_with(R"({"events":[{"name":"e0","params":{},"at_ms":1767225600000},{"name")"))
      << first.body;
  EXPECT_EQ(sent.front().timeout, 15s);
}

TEST_F(AnalyticsTest, TheTwentiethEventFlushesOnlyWithAProvider) {
  trackNumbered(0, 25);
  settle();
  EXPECT_TRUE(fake.eventPosts().empty());
  analytics.attach(provider());
  ASSERT_TRUE(waitForPosts(1));
  clearPosts();

  trackNumbered(0, 19);
  settle();
  EXPECT_TRUE(fake.eventPosts().empty());
  analytics.track("twentieth");
  ASSERT_TRUE(waitForPosts(1));
  EXPECT_EQ(postedNames().front().size(), 20u);
  EXPECT_EQ(postedNames().front().back(), "twentieth");
}

TEST_F(AnalyticsTest, TickerFlushesEveryThirtySecondsAndNoTokenKeepsTheQueue) {
  analytics.attach(provider(std::nullopt));
  trackNumbered(0, 30);
  settle();
  EXPECT_TRUE(fake.eventPosts().empty());
  EXPECT_EQ(analytics.queuedEvents().size(), 30u) << "without a token the queue is kept";

  analytics.attach(provider());
  // An event tracked while the attach flush still sends would go with it.
  ASSERT_TRUE(waitForAnsweredPosts(2));
  clearPosts();
  analytics.track("later");
  clock.advance(29s);
  settle();
  EXPECT_TRUE(fake.eventPosts().empty());
  clock.advance(1s);
  ASSERT_TRUE(waitForPosts(1));
  EXPECT_EQ(postedNames(), (std::vector<std::vector<std::string>>{{"later"}}));
}

TEST_F(AnalyticsTest, StreamsProduceOneStartAndOneEnd) {
  auto params = [&](std::size_t i) { return analytics.queuedEvents().at(i).params; };
  using P = AnalyticsEvent::Params;

  auto a = analytics.streamStarted("ws-1", "");
  auto b = analytics.streamStarted("ws-2", "gpu-1");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(params(0), (P{{"workspace_id", "ws-1"}}));
  EXPECT_EQ(params(1), (P{{"workspace_id", "ws-2"}, {"machine", "gpu-1"}}));
  clock.advance(400ms);
  analytics.streamEnded(a, Analytics::StreamEnd::takenOver);
  analytics.streamEnded(a, Analytics::StreamEnd::ended);
  analytics.streamEnded(std::nullopt, Analytics::StreamEnd::ended);
  clock.advance(1100ms);
  analytics.streamEnded(b, Analytics::StreamEnd::failed);
  ASSERT_EQ(analytics.queuedEvents().size(), 4u);
  EXPECT_EQ(params(2), (P{{"workspace_id", "ws-1"}, {"reason", "taken_over"}, {"duration_s", 0}}));
  EXPECT_EQ(params(3),
            (P{{"workspace_id", "ws-2"}, {"machine", "gpu-1"}, {"reason", "failed"}, {"duration_s", 2}}));

  // Switching off drops the queue and the open streams.
  auto open = analytics.streamStarted("ws-3", "");
  analytics.setEnabled(false);
  EXPECT_EQ(defaults.boolValue("quarro.analytics.enabled"), false);
  EXPECT_TRUE(analytics.queuedEvents().empty());
  EXPECT_FALSE(analytics.streamStarted("ws-4", ""));
  analytics.setEnabled(true);
  analytics.streamEnded(open, Analytics::StreamEnd::user);
  analytics.track("after");
  ASSERT_EQ(analytics.queuedEvents().size(), 1u);
  EXPECT_EQ(analytics.queuedEvents()[0].name, "after");
}

TEST_F(AnalyticsTest, QuitWaitsForTheLastFlushOrTwoSeconds) {
  int completions = 0;
  auto done = [&] { ++completions; };
  EXPECT_FALSE(analytics.appWillQuit(done)) << "nothing queued";
  analytics.track("x");
  EXPECT_FALSE(analytics.appWillQuit(done)) << "no provider";
  analytics.attach(provider(std::nullopt));
  analytics.setEnabled(false);
  EXPECT_FALSE(analytics.appWillQuit(done)) << "analytics off";
  analytics.setEnabled(true);
  settle();
  EXPECT_EQ(completions, 0);

  // A server that never answers: termination goes on after 2 seconds, with the open stream ended.
  fake.route("POST", "/v1/events", quarro::testing::Reply{.hang = true});
  analytics.attach(provider());
  auto stream = analytics.streamStarted("ws-1", "m");
  settle();
  ASSERT_TRUE(waitForPosts(1)) << "the attach flush is stuck on the hanging server";
  EXPECT_TRUE(analytics.appWillQuit(done));
  ASSERT_EQ(analytics.queuedEvents().size(), 1u) << "the attach flush holds the sending turn";
  EXPECT_EQ(analytics.queuedEvents()[0].name, "stream_end");
  EXPECT_EQ(analytics.queuedEvents()[0].params.at("reason"), AnalyticsEvent::Value("user"));
  settle();
  EXPECT_EQ(completions, 1) << "the quit flush returned at once because another was sending";
  analytics.streamEnded(stream, Analytics::StreamEnd::ended);
  EXPECT_EQ(analytics.queuedEvents().size(), 1u);
}

TEST_F(AnalyticsTest, QuitWithAnUnresponsiveServerEndsWithinTwoSeconds) {
  fake.route("POST", "/v1/events", quarro::testing::Reply{.hang = true});
  analytics.attach(provider(std::nullopt));  // attached, but the attach flush finds no token
  settle();
  analytics.attach([this]() -> platform::dispatch::Async<std::optional<std::string>> {
    ++tokenCalls;
    co_return std::string("tok");
  });
  settle();
  (void)analytics.streamStarted("ws-1", "");
  int completions = 0;
  // The queue holds the start; the quit ends the stream and flushes both into the hanging server.
  EXPECT_TRUE(analytics.appWillQuit([&] { ++completions; }));
  ASSERT_TRUE(waitForPosts(1));
  settle();
  EXPECT_EQ(completions, 0);
  clock.advance(1999ms);
  EXPECT_EQ(completions, 0);
  clock.advance(1ms);
  EXPECT_EQ(completions, 1);
  clock.advance(10s);
  EXPECT_EQ(completions, 1);
  auto names = postedNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], (std::vector<std::string>{"stream_start", "stream_end"}));
}

TEST_F(AnalyticsTest, SignOutSendsTheQueueWithTheLastTokenOrDropsIt) {
  trackNumbered(0, 30);
  analytics.sessionEnded(std::nullopt);
  EXPECT_TRUE(analytics.queuedEvents().empty());
  settle();
  EXPECT_TRUE(fake.eventPosts().empty());

  analytics.attach(provider(std::nullopt));
  auto stream = analytics.streamStarted("ws", "");
  trackNumbered(0, 59);
  analytics.sessionEnded("last");
  EXPECT_TRUE(analytics.queuedEvents().empty()) << "emptied at once, without waiting for the sends";
  ASSERT_TRUE(waitForPosts(3));
  settle();
  std::vector<std::size_t> sizes;
  for (const auto& names : postedNames()) sizes.push_back(names.size());
  std::ranges::sort(sizes);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 25, 25}));
  for (const auto& post : fake.eventPosts()) EXPECT_EQ(post.header("Authorization"), "Bearer last");
  for (const auto& r : sent) EXPECT_EQ(r.timeout, 10s);

  // The provider is gone: a later flush sends nothing, and the open stream was dropped.
  clearPosts();
  analytics.streamEnded(stream, Analytics::StreamEnd::user);
  analytics.track("x");
  platform::dispatch::spawn(main.executor(), analytics.flush(Analytics::Seconds(15)));
  clock.advance(31s);
  settle();
  EXPECT_TRUE(fake.eventPosts().empty());
  EXPECT_EQ(analytics.queuedEvents().size(), 1u);
}

}  // namespace
}  // namespace quarro::app
