// The change feed: its request body, the reading of its reply, and long polls against the fake feed.
#include <chrono>
#include <thread>

#include "FilesTestSupport.hpp"
#include "quarro/client/files/DavClient.hpp"

namespace quarro::client::files {
namespace {

using quarro::testing::FakeChangeFeedServer;
using quarro::testing::FakeDavReply;
using quarro::testing::FakeDavRequest;
using test::configFor;

// An empty token is still sent, as since="", which is how a poll without a known position looks on
// the wire.
TEST(DavChangeFeedBodyTest, EscapesTheTokenAndClampsTheWait) {
  EXPECT_EQ(changesRequestBody("", 25),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><H:changes xmlns:H=\"urn:quarro:files\" since=\"\" "
            "wait=\"25\"/>");
  // One token carries all five characters XML reserves, so a token copied raw into the quoted
  // attribute would break the request. The wait of -3 comes out as 0.
  EXPECT_NE(changesRequestBody("a&b\"c'd<e>", -3).find("since=\"a&amp;b&quot;c&apos;d&lt;e&gt;\" wait=\"0\""),
            std::string::npos);
}

TEST(DavChangeFeedParseTest, ReadsTokenStateAndContainers) {
  TDavChanges out;
  ASSERT_TRUE(parseChangesResponse(
      "<H:changes xmlns:H=\"urn:quarro:files\" token=\"t9\" state=\"ok\">"
      "<H:container>/a/b/</H:container><H:container>https://h:9/a/b</H:container>"
      "<H:container>/a%20b/</H:container><H:container></H:container><H:other>/x</H:other>"
      "<H:container>/</H:container></H:changes>",
      out));
  EXPECT_EQ(out.token, "t9");
  EXPECT_TRUE(out.complete);
  // Paths are normalised: "/a/b/" loses its last slash, the absolute URL keeps just its path,
  // "%20" is decoded, and "/" stays. The empty container and H:other are dropped, while the
  // duplicate "/a/b" is kept.
  EXPECT_EQ(out.containers, (std::vector<std::string>{"/a/b", "/a/b", "/a b", "/"}));

  // Elements match whatever their prefix or namespace, and just the exact lower-case "ok" counts
  // as complete. A missing or different state still parses, but reports an incomplete answer.
  const std::pair<std::string, bool> states[] = {
      {"<changes token=\"x\" state=\"ok\"/>", true},
      {"<changes token=\"x\"/>", false},
      {"<changes state=\"OK\"/>", false},
      {"<f:changes xmlns:f=\"other\" state=\"ok\"/>", true},
  };
  for (const auto& [body, complete] : states) {
    TDavChanges c;
    ASSERT_TRUE(parseChangesResponse(body, c)) << body;
    EXPECT_EQ(c.complete, complete) << body;
  }
  for (const std::string bad : {"", "<other/>", "<changes"}) {
    TDavChanges c;
    EXPECT_FALSE(parseChangesResponse(bad, c)) << bad;
  }
}

class DavChangeFeedTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  FakeChangeFeedServer server;
};

TEST_F(DavChangeFeedTest, LongPollReturnsWhenAChangeArrives) {
  DavClient client(configFor(server));
  TDavChanges first;
  ASSERT_EQ(client.changes("", 25, first).status, 200);
  EXPECT_FALSE(first.complete) << "an unknown position cannot vouch for completeness";
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "REPORT");
  EXPECT_EQ(request.target, "/");
  EXPECT_EQ(request.body, changesRequestBody("", 25));
  EXPECT_EQ(request.header("Content-Type"), "application/xml; charset=utf-8");

  // The 200 ms delay gives the second poll time to be waiting when the change is posted.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.postChange("/docs%20x/");
  });
  const auto start = std::chrono::steady_clock::now();
  TDavChanges next;
  ASSERT_EQ(client.changes(first.token, 25, next).status, 200);
  poster.join();
  // Five seconds is far below the 25-second wait, so passing shows that the change ended the poll
  // and not the wait running out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(next.complete);
  EXPECT_EQ(next.containers, std::vector<std::string>{"/docs x"});
  EXPECT_NE(next.token, first.token);
}

TEST_F(DavChangeFeedTest, StatusesOtherThan200LeaveTheAnswerUntouched) {
  struct Case {
    FakeDavReply reply;
    int status;
    std::string message;
  } cases[] = {
      {{.status = 405}, 405, ""},
      {{.status = 204}, 204, ""},
      {{.status = 200, .body = "<nope/>"}, 0, "change feed parse error"},
  };
  for (const auto& c : cases) {
    server.setHandler([&](const FakeDavRequest&) { return std::optional(c.reply); });
    DavClient client(configFor(server));
    // Every field is filled beforehand, so that an answer left alone can be told from one that was
    // reset.
    TDavChanges out{"keep", {"/k"}, true};
    const TDavResult r = client.changes("t1", 0, out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    // Status 0 comes here from the 200 with an unreadable body: reading had begun, so the old
    // token is already gone. With 405 and 204 no reading starts and "keep" survives.
    if (c.status != 0) {
      EXPECT_EQ(out.token, "keep");
    } else {
      EXPECT_TRUE(out.token.empty()) << "reset before reading";
    }
  }
}

TEST_F(DavChangeFeedTest, AServerWithoutTheFeedAnswers405) {
  FakeChangeFeedServer noFeed({.noFeed = true});
  noFeed.start();
  DavClient client(configFor(noFeed));
  TDavChanges out;
  EXPECT_EQ(client.changes("", 25, out).status, 405);
}

TEST_F(DavChangeFeedTest, APollHeldPastItsWaitIsCut) {
  // The fake takes the request and sends nothing back, so the client's own limit has to end the
  // exchange.
  server.setHandler([](const FakeDavRequest&) { return std::optional(FakeDavReply{.hang = true}); });
  DavClient client(configFor(server, 1));
  const auto start = std::chrono::steady_clock::now();
  TDavChanges out;
  // wait 0 keeps the client's own limit of one second.
  EXPECT_EQ(client.changes("t1", 0, out).status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
}  // namespace quarro::client::files
