// Following the feed: the first answer is never complete, tokens survive in a file, a host without a feed
// is left alone for 600 seconds, a failed poll keeps the token.
#include <fstream>

#include "ExtensionTestSupport.hpp"
#include "FilesChangeFeed.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"

namespace quarro::files {
namespace {

using quarro::testing::FakeChangeFeedServer;
using quarro::testing::FakeDavReply;
using quarro::testing::FakeDavRequest;
using test::configFor;

// One entry per REPORT request, in the order of arrival, so the size also tells how many polls
// reached the server. A request without a token element gives an empty string, just like one with
// an empty token.
std::vector<std::string> tokensSent(const FakeChangeFeedServer& fake) {
  std::vector<std::string> out;
  for (const auto& r : fake.requests()) {
    if (r.method != "REPORT") continue;
    const auto open = r.body.find("<token>");
    const auto close = r.body.find("</token>");
    // 7 is the length of "<token>". For the body "<token>ab</token>", open is 0 and close is 9, so
    // substr(7, 2) gives "ab".
    out.push_back(open == std::string::npos ? "" : r.body.substr(open + 7, close - open - 7));
  }
  return out;
}

// `store` is built from the path of `dir`, so `dir` has to be declared first. Feeds made in one
// test share this store, which is how a token passes from one to the next.
class ChangeFeedTest : public ::testing::Test {
 protected:
  quarro::testing::TempDir dir{"feed"};
  FilesSnapshotStore store{dir.path()};
  platform::dispatch::VirtualClock clock;
};

TEST_F(ChangeFeedTest, TheFirstAnswerIsNotCompleteAndTheTokenIsKept) {
  FakeChangeFeedServer fake;
  fake.start();
  auto s = *DavSession::make(configFor(fake));
  FilesChangeFeed feed(store, clock);
  auto first = feed.poll(*s, "d");
  EXPECT_TRUE(first.answered);
  EXPECT_FALSE(first.complete);
  std::ifstream file(FilesFeedTokenStore::url(store, "d"));
  // The file holds the token in double quotes and nothing else, not even a line break at the end.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "\"" + fake.currentToken() + "\"");

  fake.postChange("/a/");
  auto second = feed.poll(*s, "d");
  EXPECT_TRUE(second.complete);
  // The change was posted as "/a/" and comes back without the trailing slash.
  EXPECT_EQ(second.containers, std::vector<std::string>{"/a"});

  // This feed shares only the store with the first one, so a complete answer can come only from
  // the token on disk.
  FilesChangeFeed restarted(store, clock);
  EXPECT_TRUE(restarted.poll(*s, "d").complete) << "a new process reads the token file";
  restarted.reset("d");
  EXPECT_FALSE(std::filesystem::exists(FilesFeedTokenStore::url(store, "d")));
  EXPECT_FALSE(restarted.poll(*s, "d").complete) << "after a reset the feed starts over";
  const auto sent = tokensSent(fake);
  // Four polls: the first without a token, two with one, and the last without again because of the
  // reset.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.front(), "");
  EXPECT_EQ(sent.back(), "");
}

TEST_F(ChangeFeedTest, AHostWithoutAFeedIsPausedForTenMinutes) {
  FakeChangeFeedServer fake({.noFeed = true});
  fake.start();
  auto s = *DavSession::make(configFor(fake));
  FilesChangeFeed feed(store, clock);
  EXPECT_FALSE(feed.poll(*s, "d").answered);
  // 599 s is the last full second inside the pause; the one second added below reaches 600, and
  // the next poll goes out again.
  clock.advance(std::chrono::seconds(599));
  EXPECT_FALSE(feed.poll(*s, "d").answered);
  EXPECT_EQ(tokensSent(fake).size(), 1u) << "no request during the pause";
  clock.advance(std::chrono::seconds(1));
  feed.poll(*s, "d");
  EXPECT_EQ(tokensSent(fake).size(), 2u);
}

TEST_F(ChangeFeedTest, AFailedPollKeepsTheTokenAndEmptyTokensAreNone) {
  FakeChangeFeedServer fake;
  fake.start();
  auto s = *DavSession::make(configFor(fake));
  // The folder is created by hand because std::ofstream doesn't create missing directories. The
  // file written next is well formed, two quotes, but its token is empty.
  std::filesystem::create_directories(store.folder());
  std::ofstream(FilesFeedTokenStore::url(store, "d")) << "\"\"";
  FilesChangeFeed feed(store, clock);
  EXPECT_FALSE(feed.poll(*s, "d").complete) << "an empty stored token is no token";
  fake.setHandler([](const FakeDavRequest&) { return std::optional(FakeDavReply{.status = 500}); });
  EXPECT_FALSE(feed.poll(*s, "d").answered);
  fake.setHandler(nullptr);
  // The answer is complete only if the token from the first poll outlived the failed one; without
  // it the feed would start over and report an incomplete answer.
  EXPECT_TRUE(feed.poll(*s, "d").complete);
  const auto sent = tokensSent(fake);
  // The failed poll counts too, since the fake records the request it answers with 500. Index 1 is
  // that poll and index 2 the retry.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], sent[2]) << "the failed poll's token is sent again";

  // A successful answer with an empty token, in contrast to the 500 above, which left the stored
  // token alone.
  fake.setHandler([](const FakeDavRequest&) {
    return std::optional(FakeDavReply{.status = 200, .body = "<changes token=\"\" state=\"ok\"/>"});
  });
  feed.poll(*s, "d");
  EXPECT_FALSE(std::filesystem::exists(FilesFeedTokenStore::url(store, "d")))
      << "an empty token deletes the file";
}

}  // namespace
}  // namespace quarro::files
