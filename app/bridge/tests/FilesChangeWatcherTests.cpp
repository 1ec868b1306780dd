// The change watcher against the fake feed, with a recording working-set signal and shortened pauses.
#include "FilesChangeWatcher.hpp"

#include <atomic>
#include <thread>

#include "quarro/platform/log/Logger.hpp"
#include "quarro/testing/LogCapture.hpp"
#include "tests/BridgeTestSupport.hpp"

namespace quarro::bridge {
namespace {

using namespace std::chrono_literals;
using quarro::testing::FakeChangeFeedServer;
using quarro::testing::FakeDavReply;
using quarro::testing::FakeDavRequest;
using Clock = std::chrono::steady_clock;

class RecordingSignal : public FilesWorkingSetSignal {
 public:
  void signalWorkingSet(const std::string& domainIdentifier) override {
    std::lock_guard lock(mutex_);
    domains_.push_back(domainIdentifier);
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return domains_.size();
  }
  std::vector<std::string> domains() const {
    std::lock_guard lock(mutex_);
    return domains_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> domains_;
};

FilesChangeWatcher::Timing fast() {
  FilesChangeWatcher::Timing t;
  t.waitSeconds = 1;
  t.errorPause = 200ms;
  t.noFeedPause = 400ms;
  t.floor = 50ms;
  t.step = 20ms;
  return t;
}

template <typename Predicate>
bool eventually(Predicate p, std::chrono::milliseconds limit = 5s) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return p();
}

using CapturedLog = quarro::testing::LogCapture;

std::vector<FakeDavRequest> reports(const FakeChangeFeedServer& fake) {
  std::vector<FakeDavRequest> out;
  for (auto& r : fake.requests()) {
    if (r.method == "REPORT") out.push_back(r);
  }
  return out;
}

class FilesChangeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.start(); }
  void TearDown() override {
    if (watcher) {
      watcher->stop();
      EXPECT_TRUE(watcher->waitUntilFinished(5s));
    }
  }
  void watch(FilesDomainConfig config, FilesChangeWatcher::Timing timing = fast()) {
    watcher = FilesChangeWatcher::make(std::move(config), "ws-1", signal, timing);
    watcher->start();
  }
  FakeChangeFeedServer fake;
  std::shared_ptr<RecordingSignal> signal = std::make_shared<RecordingSignal>();
  std::shared_ptr<FilesChangeWatcher> watcher;
};

TEST_F(FilesChangeWatcherTest, FollowsTheTokenAndSignalsOnChanges) {
  watch(test::configFor(fake));
  // The first answer cannot vouch for completeness, so the working set is signalled once.
  ASSERT_TRUE(eventually([&] { return signal->count() == 1 && reports(fake).size() >= 2; }));
  const auto requests = reports(fake);
  EXPECT_NE(requests[0].body.find("since=\"\" wait=\"1\""), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[1].body.find("since=\"" + fake.currentToken() + "\""), std::string::npos);
  EXPECT_EQ(signal->domains(), std::vector<std::string>{"ws-1"});
  EXPECT_EQ(watcher->queueLabel(), "app.quarro.files.feed.ws-1");

  // Held polls that end with nothing new and complete cause no signal.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(signal->count(), 1u);

  fake.postChange("/docs/");
  ASSERT_TRUE(eventually([&] { return signal->count() == 2; }));
}

TEST_F(FilesChangeWatcherTest, AnIncompleteAnswerSignalsEvenWithoutContainers) {
  fake.setState("truncated");
  watch(test::configFor(fake));
  ASSERT_TRUE(eventually([&] { return signal->count() >= 2; }, 4s));
}

TEST_F(FilesChangeWatcherTest, PollsAreAtLeastTheFloorApart) {
  fake.setHandler([](const FakeDavRequest&) {
    return std::optional(FakeDavReply{.status = 200, .body = "<changes token=\"x\" state=\"ok\"/>"});
  });
  FilesChangeWatcher::Timing timing = fast();
  timing.floor = 300ms;
  watch(test::configFor(fake), timing);
  std::this_thread::sleep_for(1s);
  EXPECT_LE(reports(fake).size(), 4u) << "an answer at once is followed by the floor";
  EXPECT_TRUE(eventually([&] { return reports(fake).size() >= 2; }));
  EXPECT_EQ(signal->count(), 0u);
}

TEST_F(FilesChangeWatcherTest, ErrorsPauseAndKeepTheToken) {
  CapturedLog log;
  std::atomic<int> calls{0};
  fake.setHandler([&](const FakeDavRequest&) -> std::optional<FakeDavReply> {
    const int n = calls++;
    if (n == 0) return FakeDavReply{.status = 200, .body = "<changes token=\"t-keep\" state=\"ok\"/>"};
    if (n == 1) return FakeDavReply{.status = 500};
    return FakeDavReply{.status = 200, .body = "<changes token=\"t-next\" state=\"ok\"/>"};
  });
  watch(test::configFor(fake));
  ASSERT_TRUE(eventually([&] { return reports(fake).size() >= 3; }));
  const auto requests = reports(fake);
  EXPECT_NE(requests[1].body.find("since=\"t-keep\""), std::string::npos);
  EXPECT_NE(requests[2].body.find("since=\"t-keep\""), std::string::npos) << "the token survives the error";
  watcher->stop();
  EXPECT_TRUE(watcher->waitUntilFinished(5s));
  EXPECT_EQ(log.text(), "") << "an ordinary error pauses silently";
}

TEST_F(FilesChangeWatcherTest, AHostWithoutAFeedIsProbedRarely) {
  CapturedLog log;
  FakeChangeFeedServer noFeed({.noFeed = true});
  noFeed.start();
  watch(test::configFor(noFeed));
  ASSERT_TRUE(eventually([&] { return reports(noFeed).size() >= 2; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(reports(noFeed).size(), 2u) << "the next probe waits the no-feed pause";
  EXPECT_EQ(signal->count(), 0u);
  const std::string line =
      "debug [app.quarro:files] files: ws-1 has no change feed; the extension's sweep carries the mount";
  watcher->stop();
  ASSERT_TRUE(watcher->waitUntilFinished(5s));
  const std::string text = log.text();
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find(line, text.find(line) + 1), std::string::npos) << "one line per probe: " << text;
}

TEST_F(FilesChangeWatcherTest, StoppingDuringALongPauseEndsWithinAboutASecond) {
  FakeChangeFeedServer noFeed({.noFeed = true});
  noFeed.start();
  FilesChangeWatcher::Timing timing = fast();
  timing.noFeedPause = 600s;
  timing.step = 1s;
  watch(test::configFor(noFeed), timing);
  ASSERT_TRUE(eventually([&] { return reports(noFeed).size() == 1; }));
  std::this_thread::sleep_for(100ms);
  const auto start = Clock::now();
  watcher->stop();
  EXPECT_TRUE(watcher->waitUntilFinished(3s));
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(FilesChangeWatcherTest, StoppingDuringAPollDiscardsTheAnswer) {
  fake.setHandler([](const FakeDavRequest&) {
    return std::optional(
        FakeDavReply{.status = 200,
                     .body = "<changes token=\"t\" state=\"ok\"><container>/a</container></changes>",
                     .delay = 1s});
  });
  watch(test::configFor(fake));
  ASSERT_TRUE(eventually([&] { return reports(fake).size() == 1; }));
  watcher->stop();
  EXPECT_TRUE(watcher->waitUntilFinished(3s));
  EXPECT_EQ(signal->count(), 0u);
}

TEST_F(FilesChangeWatcherTest, WithoutAPinnedCertificateTheHostIsNeverContacted) {
  FilesDomainConfig config = test::configFor(fake);
  config.pinnedServerCertDER.clear();
  watch(config);
  EXPECT_TRUE(watcher->waitUntilFinished(2s));
  EXPECT_EQ(fake.connectionsAccepted(), 0u);
}

TEST_F(FilesChangeWatcherTest, APortOutOfRangeOrABadIdentityEndsTheLoop) {
  FilesDomainConfig config = test::configFor(fake);
  config.port = 70000;
  watch(config);
  EXPECT_TRUE(watcher->waitUntilFinished(2s));
  config = test::configFor(fake);
  config.clientCertPEM = "garbage";
  watch(config);
  EXPECT_TRUE(watcher->waitUntilFinished(2s));
  EXPECT_EQ(fake.connectionsAccepted(), 0u);
}

TEST_F(FilesChangeWatcherTest, MatchesComparesEveryField) {
  const FilesDomainConfig config = test::configFor(fake);
  auto w = FilesChangeWatcher::make(config, "ws-1", signal);
  EXPECT_TRUE(w->matches(config));
  FilesDomainConfig renamed = config;
  renamed.displayName = "Other";
  EXPECT_FALSE(w->matches(renamed));
}

}  // namespace
}  // namespace quarro::bridge
