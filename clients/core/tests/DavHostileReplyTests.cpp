// The WebDAV client against a host that answers badly on purpose: rows that must not reach callers,
// ranges longer than asked, trickled heads and bodies, and listings too large to hold.
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <string>

#include "FilesTestSupport.hpp"
#include "quarro/client/files/DavClient.hpp"
#include "quarro/client/files/DavMultistatus.hpp"

namespace quarro::client::files {
namespace {

using quarro::testing::FakeChangeFeedServer;
using quarro::testing::FakeDavReply;
using quarro::testing::FakeDavRequest;
using test::configFor;
using namespace std::chrono_literals;

// The href goes in verbatim, neither percent-encoded nor escaped for XML, so a hostile path
// reaches the client's parser exactly as the test spells it. A caller that needs an ampersand must
// write the entity itself.
std::string row(const std::string& href) {
  return "<D:response><D:href>" + href +
         "</D:href><D:propstat><D:prop><D:getcontentlength>1</D:getcontentlength></D:prop>"
         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Binds the D prefix that the rows use, so rows mean something to a parser only inside this
// wrapper.
std::string multistatus(const std::string& rows) {
  return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + rows + "</D:multistatus>";
}

// Rebuilds the head only to measure its length. It leaves out the Content-Length line and uses a
// one-letter reason, so the caller has to add room for both.
std::string headOf(const FakeDavReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
  for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
  return head + "\r\n";
}

// Each test gets its own running server. Handlers capture test locals by reference while the
// server outlives the test body, so no request may still be running when the body returns.
class DavHostileReply : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  FakeChangeFeedServer server;
};

TEST_F(DavHostileReply, ListingRowsThatNameNoChildOfTheFolderNeverReachTheCaller) {
  // The folder's own row is expected to be dropped. The other two are real children, one of them
  // given as an absolute URL with an encoded space and a trailing slash, which must come out as
  // "also good".
  std::string rows = row("/docs/") + row("/docs/good") + row("https://host:1/docs/also%20good/");
  // Some of these are hostile only once decoded: %2E%2E becomes the parent folder and a%2Fb
  // becomes a name with a slash in it. /docs2/x shares the text /docs but lies in another folder,
  // so a plain prefix comparison would let it through.
  for (const char* hostile : {"/docs/.", "/docs/..", "/docs/%2E%2E", "/docs/nul%00byte", "/docs/line%0Afeed",
                              "/docs/a%2Fb", "/docs/sub/deeper", "/etc/passwd", "/", "../up", "/docs2/x"}) {
    rows += row(hostile);
  }
  server.setHandler([&](const FakeDavRequest&) {
    return std::optional(FakeDavReply{.status = 207, .body = multistatus(rows)});
  });
  DavClient client(configFor(server));
  // The folder is asked for with and without its trailing slash, and both spellings must match the
  // same rows.
  for (const std::string path : {"/docs", "/docs/"}) {
    std::vector<TDavEntry> got;
    const TDavResult r = client.propfind(path, 1, got);
    ASSERT_EQ(r.status, 207) << r.message;
    ASSERT_EQ(got.size(), 2u) << path;
    EXPECT_EQ(got[0].name, "good");
    EXPECT_EQ(got[1].name, "also good");
  }
}

TEST_F(DavHostileReply, AListedTagWithAByteATagMayNotHoldIsNoTagAndNoSuchTagGoesOnTheWire) {
  // Left is the text placed in the XML, right the tag expected from it. Surrounding quotes and
  // whitespace go and a weak tag keeps its W/ mark. References such as &#13;&#10; turn into real
  // control bytes when the XML is decoded, so the check has to look at the decoded value.
  const std::pair<const char*, const char*> tags[] = {
      {"\"ok-1\"", "ok-1"},
      {"W/\"weak\"", "W/weak"},
      {"bare", "bare"},
      {"\n  \"padded\"\n", "padded"},
      {"\"a&#13;&#10;X-Injected: 1\"", ""},
      {"\"line&#10;feed\"", ""},
      {"\"sp ace\"", ""},
      {"\"quo\"te\"", ""},
      {"\"ctl&#9;\"", ""},
      {"\"\"", ""},
  };
  // The folder's own row is not returned, which keeps got[i] in step with tags[i]. A row with a
  // refused tag is still listed, only with an empty etag.
  std::string rows = row("/d/");
  for (std::size_t i = 0; i < std::size(tags); ++i) {
    rows += "<D:response><D:href>/d/f" + std::to_string(i) + "</D:href><D:propstat><D:prop><D:getetag>" +
            tags[i].first +
            "</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }
  server.setHandler([&](const FakeDavRequest&) {
    return std::optional(FakeDavReply{.status = 207, .body = multistatus(rows)});
  });
  DavClient client(configFor(server));
  std::vector<TDavEntry> got;
  ASSERT_EQ(client.propfind("/d", 1, got).status, 207);
  ASSERT_EQ(got.size(), std::size(tags));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].etag, tags[i].second) << tags[i].first;

  // A tag from anywhere else that could end a header early is refused before anything is sent.
  const std::size_t before = server.requests().size();
  // This tag is handed in by the caller and never passes through the listing parser, so the
  // request methods must check it themselves.
  const TDavPrecondition hostile{"a\r\nX-Injected: 1", false};
  EXPECT_EQ(client
                .put(
                    "/d/f0", 0, [](std::uint8_t*, std::size_t) { return std::size_t{0}; }, hostile)
                .status,
            0);
  EXPECT_EQ(client
                .putStreamed(
                    "/d/f0", [](std::uint8_t*, std::size_t) { return std::size_t{0}; }, hostile)
                .status,
            0);
  EXPECT_EQ(client.move("/d/f1", "/d/f0", true, hostile).status, 0);
  EXPECT_EQ(client
                .getRange(
                    "/d/f0", 5, 10, [](const std::uint8_t*, std::size_t) { return true; }, hostile)
                .status,
            0);
  // Status 0 alone could also mean an exchange that failed halfway. The unchanged request count
  // shows that none of the four calls reached the server.
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(DavHostileReply, AListingOfAMillionRowsIsReadWholeWithinTheReplyLimit) {
  // A million rows of the smallest kind, about 50 MB of reply: well inside a listing's bounds.
  std::string rows;
  // A row takes at most 51 bytes: 45 of markup and path plus up to six digits. The million
  // therefore fits without the string growing and copying itself.
  rows.reserve(60'000'000);
  for (int i = 0; i < 1'000'000; ++i)
    rows += "<D:response><D:href>/d/" + std::to_string(i) + "</D:href></D:response>";
  const std::string body = multistatus(rows);
  // The body already holds a copy of the rows, so this one is released before the client builds
  // its own million entries.
  rows.clear();
  rows.shrink_to_fit();
  server.setHandler(
      [&](const FakeDavRequest&) { return std::optional(FakeDavReply{.status = 207, .body = body}); });
  DavClient client(configFor(server));
  // Starts with three leftover entries: a listing that appended instead of replacing would end
  // with 1,000,003.
  std::vector<TDavEntry> got(3);
  const TDavResult r = client.propfind("/d", 1, got);
  EXPECT_EQ(r.status, 207) << r.message;
  ASSERT_EQ(got.size(), 1'000'000u);
  EXPECT_EQ(got.back().name, "999999");
}

TEST_F(DavHostileReply, AListingLargerThanABufferedReplyIsReadAsItArrivesInChunksCutAnywhere) {
  // Beyond what a reply read whole may hold, in chunks of sizes that cut tags, entities and UTF-8.
  std::string rows;
  rows.reserve(80'000'000);
  for (int i = 0; i < 520'000; ++i) {
    const std::string n = std::to_string(i);
    // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
    // the "a" of "ance" would be read as part of it.
    rows +=
        "<D:response><D:href>/d/s\xC3\xA9"
        "ance-" +
        n + "&amp;</D:href><D:propstat><D:prop><D:getcontentlength>" + n +
        "</D:getcontentlength><D:getetag>\"e-" + n +
        "\"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }
  const std::string body = multistatus(rows);
  rows.clear();
  rows.shrink_to_fit();
  ASSERT_GT(body.size(), 64u << 20);
  // The reply is written out by hand, chunk framing included, so that the test decides where each
  // chunk is cut.
  std::string raw =
      "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
  raw.reserve(body.size() + body.size() / 8);
  const std::size_t sizes[] = {1, 2, 3, 17, 4093, 70'001, 262'147};
  // The sizes repeat in turn, seven chunks covering 336,264 bytes, so the cuts keep shifting
  // against the rows. The minimum shortens the last chunk to what is left of the body.
  for (std::size_t at = 0, k = 0; at < body.size(); ++k) {
    const std::size_t n = std::min(sizes[k % std::size(sizes)], body.size() - at);
    raw += fmt::format("{:x}\r\n", n);
    raw.append(body, at, n);
    raw += "\r\n";
    at += n;
  }
  raw += "0\r\n\r\n";
  server.setHandler([&](const FakeDavRequest&) { return std::optional(FakeDavReply{.raw = raw}); });
  raw.shrink_to_fit();
  std::vector<TDavEntry> whole;
  // Parsing the same body in one piece gives the reference that the chunked listing must equal
  // entry for entry.
  ASSERT_TRUE(parseMultistatus(body, "/d", whole, true));
  ASSERT_EQ(whole.size(), 520'000u);
  EXPECT_EQ(whole.back().name,
            "s\xC3\xA9"
            "ance-519999&");
  EXPECT_EQ(whole.back().etag, "e-519999");
  DavClient client(configFor(server));
  std::vector<TDavEntry> got;
  const TDavResult r = client.propfind("/d", 1, got);
  EXPECT_EQ(r.status, 207) << r.message;
  EXPECT_TRUE(got == whole);
}

// The second href is 2 MiB long, twice the 1,048,576 bytes that the message allows a single
// response.
TEST_F(DavHostileReply, AListingBeyondItsBoundsIsRefusedSayingWhyAndTheConnectionIsNotReused) {
  // A response far larger than any row, and the rows before it are not kept.
  const std::string body = multistatus(row("/d/a") + "<D:response><D:href>/d/" + std::string(2 << 20, 'x') +
                                       "</D:href></D:response>");
  server.setHandler(
      [&](const FakeDavRequest&) { return std::optional(FakeDavReply{.status = 207, .body = body}); });
  DavClient client(configFor(server));
  std::vector<TDavEntry> got(1);
  const TDavResult r = client.propfind("/d", 1, got);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.message, "the listing was refused: a response is larger than 1048576 bytes");
  EXPECT_EQ(got.size(), 1u);
  // Counted after the refusal and before the next listing, so a rise of exactly one means that the
  // second request opened its own connection.
  const std::size_t accepted = server.connectionsAccepted();
  server.setHandler([&](const FakeDavRequest&) {
    return std::optional(FakeDavReply{.status = 207, .body = multistatus(row("/d/a"))});
  });
  EXPECT_EQ(client.propfind("/d", 1, got).status, 207);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(server.connectionsAccepted(), accepted + 1) << "the refused reply's connection is dropped";
}

TEST_F(DavHostileReply, ARangeAnsweredWithMoreThanAskedDeliversExactlyTheRange) {
  // 1,048,576 bytes, which is 100000 in the hex chunk header below. The same length makes the
  // Content-Range end at 100 + 1,048,576 - 1 = 1,048,675.
  const std::string megabyte(1 << 20, 'm');
  struct Case {
    const char* what;
    std::uint64_t offset, length;
    FakeDavReply reply;
    int status;
  } cases[] = {
      {"a 206 of 1 MiB for 50 bytes",
       100,
       50,
       {.status = 206, .headers = {{"Content-Range", "bytes 100-1048675/2000000"}}, .body = megabyte},
       206},
      {"a 200 of the whole file for the first 50 bytes", 0, 50, {.status = 200, .body = megabyte}, 200},
      {"a chunked 200 for the first 50 bytes",
       0,
       50,
       {.status = 200,
        .raw =
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + megabyte + "\r\n0\r\n\r\n"},
       200},
  };
  for (const auto& c : cases) {
    // One client makes both requests, so leftovers of the oversized first reply would show up in
    // the answer to /next.
    server.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
      if (r.target == "/next") return FakeDavReply{.status = 200, .body = "next"};
      return c.reply;
    });
    DavClient client(configFor(server));
    std::string got;
    int calls = 0;
    const TDavResult r = client.getRange("/f", c.offset, c.length, [&](const std::uint8_t* p, std::size_t n) {
      ++calls;
      got.append(reinterpret_cast<const char*>(p), n);
      return true;
    });
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.message;
    EXPECT_TRUE(r.message.empty()) << c.what;
    EXPECT_EQ(got, megabyte.substr(0, 50)) << c.what;
    // The unread rest of the reply must not be taken for the next reply.
    std::string next;
    EXPECT_EQ(client
                  .getRange("/next", 0, DavClient::kToEnd,
                            [&](const std::uint8_t* p, std::size_t n) {
                              next.append(reinterpret_cast<const char*>(p), n);
                              return true;
                            })
                  .status,
              200)
        << c.what;
    EXPECT_EQ(next, "next") << c.what;
  }
}

TEST_F(DavHostileReply, AHeadThatNeverEndsIsGivenUpOnInTime) {
  // At 5 ms a byte the 4000 bytes of padding alone need 20 seconds. Bytes keep arriving all that
  // time, so a limit on the silence between reads would never fire; the one-second limit has to
  // cover the head as a whole.
  FakeDavReply endless{
      .status = 207, .headers = {{"X-Padding", std::string(4000, 'p')}}, .body = multistatus("")};
  endless.trickle = 5ms;
  endless.trickleAfter = 20;
  server.setHandler([&](const FakeDavRequest&) { return std::optional(endless); });
  for (const bool listing : {true, false}) {
    DavClient client(configFor(server, 1));
    const auto start = std::chrono::steady_clock::now();
    TDavResult r;
    if (listing) {
      std::vector<TDavEntry> rows;
      r = client.propfind("/", 1, rows);
    } else {
      r = client.getRange("/f", 0, DavClient::kToEnd, [](const std::uint8_t*, std::size_t) { return true; });
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << listing;
    EXPECT_EQ(r.status, 0) << listing;
    EXPECT_EQ(r.message, "the host did not answer within 1 seconds") << listing;
  }
}

TEST_F(DavHostileReply, ABodySlowerThanTheFloorIsGivenUpOnAndAFasterOneIsNot) {
  struct Case {
    const char* what;
    std::chrono::milliseconds perByte;
    std::size_t bodySize;
    bool listing;
    bool givenUp;
  } cases[] = {
      {"a trickled download", 20ms, 100'000, false, true},
      {"a trickled listing", 20ms, 100'000, true, true},
      {"a slow download above the floor", 1ms, 1'500, false, false},
  };
  // At 20 ms a byte the host sends about 50 bytes a second, half the floor of 100, and would need
  // over half an hour to finish. At 1 ms it sends at most 1000 a second, and 1,500 bytes outlast
  // the one-second window, so the floor really is applied to the passing case.
  for (const auto& c : cases) {
    FakeDavReply reply{.status = c.listing ? 207 : 200, .body = std::string(c.bodySize, ' ')};
    // Blanks between the tags are valid XML without rows, so the listing can fail only for its
    // speed.
    if (c.listing) reply.body = multistatus(std::string(c.bodySize, ' '));
    reply.trickle = c.perByte;
    reply.trickleAfter = headOf(reply).size() + 30;  // the head and the first bytes at once
    // Eighteen is "Content-Length: " plus the line end; the digits are counted from the body, so
    // the body must be final by here. For 100000 that makes 6 + 18 = 24 bytes.
    reply.trickleAfter += std::to_string(reply.body.size()).size() + 18;  // the Content-Length line
    server.setHandler([&](const FakeDavRequest&) { return std::optional(reply); });
    // The general time-out of 10 seconds stays well above the 5 seconds allowed below, so it
    // cannot be what ends a slow reply in time.
    TDavConfig config = configFor(server, 10);
    config.minBytesPerSecond = 100;
    config.slowWindowSeconds = 1;
    DavClient client(config);
    const auto start = std::chrono::steady_clock::now();
    TDavResult r;
    if (c.listing) {
      std::vector<TDavEntry> rows;
      r = client.propfind("/", 1, rows);
    } else {
      std::size_t got = 0;
      r = client.getRange("/f", 0, DavClient::kToEnd, [&](const std::uint8_t*, std::size_t n) {
        got += n;
        return true;
      });
      // Only the reply that is allowed to finish must deliver every byte; one given up on may have
      // handed over part of its body already.
      if (!c.givenUp) {
        EXPECT_EQ(got, c.bodySize) << c.what;
      }
    }
    if (c.givenUp) {
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(r.message, "the host sent the reply slower than 100 bytes per second for 1 seconds")
          << c.what;
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.what;
    } else {
      EXPECT_TRUE(r.succeeded()) << c.what << ": " << r.message;
    }
  }
}

}  // namespace
}  // namespace quarro::client::files
