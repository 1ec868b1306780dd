// The WebDAV client's wire behaviour against the scripted fake: request heads, pin checks, the watchdog,
// bounded waits, keep-alive, body limits, retries and ranged reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "FilesTestSupport.hpp"
#include "quarro/client/files/DavClient.hpp"

namespace quarro::client::files {
namespace {

using quarro::testing::FakeChangeFeedServer;
using quarro::testing::FakeDavReply;
using quarro::testing::FakeDavRequest;
using test::configFor;
using Clock = std::chrono::steady_clock;

// One response with one row, /d/x of 3 bytes; the depth-zero test reads that size back from it.
const std::string kMultistatus =
    "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/d/x</D:href>"
    "<D:propstat><D:prop><D:getcontentlength>3</D:getcontentlength></D:prop>"
    "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";

FakeDavReply multistatus() {
  return {.status = 207, .body = kMultistatus};
}

// Gathers what a read delivers. The sink holds a pointer to this object, so the object must stay
// in place until the read has returned.
struct Collected {
  std::string bytes;
  DavClient::Sink sink() {
    return [this](const std::uint8_t* p, std::size_t n) {
      bytes.append(reinterpret_cast<const char*>(p), n);
      return true;
    };
  }
};

// Each test gets its own server, but request and connection counts add up within a test. Loops
// that check counts per case therefore start a separate fake inside the loop.
class DavExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  FakeChangeFeedServer server;
};

TEST_F(DavExchangeTest, ComposesRequestHeadsInOrder) {
  // PROPFIND gets 207 and the rest 201, so each call below can be checked for success by its own
  // status.
  server.setHandler([](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    if (r.method == "PROPFIND") return multistatus();
    return FakeDavReply{.status = 201};
  });
  DavClient client(configFor(server));
  std::vector<TDavEntry> rows;
  ASSERT_EQ(client.propfind("/d ir", 1, rows).status, 207);
  ASSERT_EQ(client.mkcol("/n%ew").status, 201);
  ASSERT_EQ(client.move("/a", "/b c", false).status, 201);
  ASSERT_EQ(client.remove("/a").status, 201);

  // The fake logs requests in order of arrival, so indexes 0 to 3 are the PROPFIND, MKCOL, MOVE
  // and DELETE above.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  const auto& propfind = requests[0];
  EXPECT_EQ(propfind.target, "/d%20ir");
  std::vector<std::string> names;
  for (const auto& [n, v] : propfind.headers) names.push_back(n);
  // The whole list is compared, order included, so a header added to or moved within the request
  // head fails here.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Host", "User-Agent", "Depth", "Content-Type", "Content-Length"}));
  // The port too, as in the Destination: a server takes a MOVE whose ports differ for one to another server.
  EXPECT_EQ(propfind.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(propfind.header("User-Agent"), "quarro-files-client");
  EXPECT_EQ(propfind.header("Depth"), "1");
  EXPECT_EQ(propfind.header("Content-Type"), "application/xml; charset=utf-8");
  // Only the four properties a row is made of are asked for.
  EXPECT_EQ(propfind.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/>"
            "<D:getcontentlength/><D:getlastmodified/><D:getetag/></D:prop></D:propfind>");
  EXPECT_EQ(propfind.header("Content-Length"), std::to_string(propfind.body.size()));

  EXPECT_EQ(requests[1].method, "MKCOL");
  // The path given is plain text, not already encoded: the "%" in "/n%ew" is itself encoded as
  // "%25", and the closing slash is added by the client.
  EXPECT_EQ(requests[1].target, "/n%25ew/") << "a collection is named as one";
  EXPECT_FALSE(requests[1].header("Content-Length"));
  EXPECT_FALSE(requests[1].header("Transfer-Encoding"));
  // The destination is an absolute URL with its path encoded like a request target. Passing false
  // for overwriting becomes "F", so an existing target is not replaced.
  EXPECT_EQ(requests[2].header("Destination"),
            "https://127.0.0.1:" + std::to_string(server.port()) + "/b%20c");
  EXPECT_EQ(requests[2].header("Overwrite"), "F");
  EXPECT_EQ(requests[3].method, "DELETE");
  EXPECT_EQ(server.connectionsAccepted(), 1u) << "one persistent connection";
}

// A server that refuses a form of request (a right tag in If, a folder named without its "/", a tagged
// range it cannot compare) teaches the client the form it takes, from its answers, for the client's
// lifetime; a tag that no longer holds is still refused in every form.
TEST_F(DavExchangeTest, AFormTheServerRefusesIsLearntFromItsAnswers) {
  // The handler captures this by reference, so assigning a new value later changes the tag the
  // next PROPFIND reports, as if another client had saved the file.
  std::string tag = "t1";
  server.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    if (r.method == "PROPFIND") {
      return FakeDavReply{
          .status = 207,
          .body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + r.target +
                  "</D:href><D:propstat><D:prop><D:getetag>\"" + tag +
                  "\"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                  "</D:multistatus>"};
    }
    // If is refused whatever tag it carries, even the right one. A PUT with If-Match, or a MOVE
    // with no condition, falls through to the 201 below.
    if ((r.method == "PUT" || r.method == "MOVE") && r.header("If")) return FakeDavReply{.status = 412};
    if (r.method == "DELETE" && !r.target.ends_with("/")) return FakeDavReply{.status = 409};
    // The reply ignores any Range and carries no ETag, which is what teaches the client about
    // ranges at the end of this test.
    if (r.method == "GET") return FakeDavReply{.status = 200, .body = "whole"};
    return FakeDavReply{.status = 201};
  });
  DavClient client(configFor(server));
  // Renders the requests from one index on as short strings, marking If and spelling out If-Match,
  // so that a single comparison covers order, target and form. Callers note the log's size first
  // to see just what the next call sent.
  const auto methods = [&](std::size_t from) {
    std::vector<std::string> out;
    const auto requests = server.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      const auto& r = requests[i];
      out.push_back(r.method + " " + r.target + (r.header("If") ? " If" : "") +
                    (r.header("If-Match") ? " If-Match=" + *r.header("If-Match") : ""));
    }
    return out;
  };
  const auto empty = [](std::uint8_t*, std::size_t) { return std::size_t{0}; };

  // The first save is refused although the tag holds: the caller's next one is looked at, then sent.
  EXPECT_EQ(client.put("/f", 0, empty, {"t1", false}).status, 412);
  // The PROPFIND after the 412 finds the tag still "t1", so the refusal was about the form and not
  // the file. The caller is given the 412 all the same.
  EXPECT_EQ(methods(0), (std::vector<std::string>{"PUT /f If", "PROPFIND /f"}));
  std::size_t at = server.requests().size();
  EXPECT_EQ(client.put("/f", 0, empty, {"t1", false}).status, 201);
  // The learnt form checks the tag with a PROPFIND first, then sends it quoted in If-Match.
  EXPECT_EQ(methods(at), (std::vector<std::string>{"PROPFIND /f", "PUT /f If-Match=\"t1\""}));

  // A rename over a file: resent at once without the tag, then looked at before each one.
  at = server.requests().size();
  EXPECT_EQ(client.move("/a", "/f", true, {"t1", false}).status, 201);
  // The tag belongs to the file being replaced, so the PROPFIND goes to the destination /f and not
  // to /a. As it still holds, the MOVE is repeated within the same call, unlike the PUT above.
  EXPECT_EQ(methods(at), (std::vector<std::string>{"MOVE /a If", "PROPFIND /f", "MOVE /a"}));
  at = server.requests().size();
  EXPECT_EQ(client.move("/a", "/f", true, {"t1", false}).status, 201);
  EXPECT_EQ(methods(at), (std::vector<std::string>{"PROPFIND /f", "MOVE /a"}));

  // Changed meanwhile: refused in the learnt forms too, with nothing written.
  tag = "t2";
  at = server.requests().size();
  EXPECT_EQ(client.put("/f", 0, empty, {"t1", false}).status, 412);
  EXPECT_EQ(client.move("/a", "/f", true, {"t1", false}).status, 412);
  // Each call stops after its PROPFIND, because "t2" is not the "t1" the caller holds. The 412 is
  // thus the client's own answer: no PUT or MOVE reached the server.
  EXPECT_EQ(methods(at), (std::vector<std::string>{"PROPFIND /f", "PROPFIND /f"}));

  // A folder the server wants named with its "/"; a file refused stays refused as it was.
  at = server.requests().size();
  EXPECT_EQ(client.remove("/dir").status, 201);
  // The 409 to the bare name leads to a second DELETE with the slash, and the caller sees just the
  // second answer.
  EXPECT_EQ(methods(at), (std::vector<std::string>{"DELETE /dir", "DELETE /dir/"}));

  // A file sent without a tag: no tagged range is asked of that server again.
  Collected whole;
  EXPECT_EQ(client.getRange("/f", 0, DavClient::kToEnd, whole.sink()).status, 200);
  at = server.requests().size();
  Collected part;
  // Asks for two bytes under a tag. Having seen a file come without one, the client gives up with
  // status 0 before sending, as the unchanged request count shows.
  const TDavResult r = client.getRange("/f", 1, 2, part.sink(), {"t2", false});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(server.requests().size(), at) << "nothing asked that would come back whole";
}

TEST_F(DavExchangeTest, DepthZeroListingSendsDepthZero) {
  server.setHandler([](const FakeDavRequest&) { return std::optional(multistatus()); });
  DavClient client(configFor(server));
  std::vector<TDavEntry> rows;
  ASSERT_EQ(client.propfind("/d/x", 0, rows).status, 207);
  EXPECT_EQ(server.requests().at(0).header("Depth"), "0");
  ASSERT_EQ(rows.size(), 1u);
  // The size comes from getcontentlength in the canned reply.
  EXPECT_EQ(rows[0].size, 3u);
}

TEST_F(DavExchangeTest, PropfindReplies) {
  // Status 0 stands for a 207 whose body could not be used, with the reason in the message. Other
  // HTTP statuses are passed on as they are, with no message and the body unread as a listing.
  struct Case {
    FakeDavReply reply;
    int status;
    std::string message;
    std::size_t rows;
  } cases[] = {
      {{.status = 207, .body = "<html/>"}, 0, "the listing was refused: not a multistatus document", 7},
      {{.status = 207, .body = "not xml <"},
       0,
       "the listing was refused: not well-formed XML (syntax error)",
       7},
      {{.status = 200, .body = "whatever"}, 200, "", 7},
      {{.status = 404}, 404, "", 7},
  };
  for (const auto& c : cases) {
    server.setHandler([&](const FakeDavRequest&) { return std::optional(c.reply); });
    DavClient client(configFor(server));
    // Seven placeholder rows make a cleared list visible; starting from an empty one, clearing and
    // leaving alone would look the same.
    std::vector<TDavEntry> rows(7);
    const TDavResult r = client.propfind("/d", 1, rows);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(rows.size(), c.rows) << "rows are replaced only by a readable 207";
  }
}

TEST_F(DavExchangeTest, PinMismatchAndUnreadablePinFailTheHandshakeBeforeAnythingIsSent) {
  // Three ways for a pin to fail: none at all, PEM framing around text that is no certificate, and
  // a well-formed certificate of another identity. An empty pin means refusal, not that the check
  // is skipped.
  const std::string pins[] = {"", "-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n",
                              quarro::testing::TestIdentity::make("other").certPem};
  for (const auto& pin : pins) {
    TDavConfig config = configFor(server);
    config.pinnedServerCertPEM = pin;
    DavClient client(config);
    std::vector<TDavEntry> rows;
    const TDavResult r = client.propfind("/", 1, rows);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.message.starts_with("handshake")) << r.message;
  }
  // Checked after the loop, so it covers all the pins: no request head was sent before the
  // server's certificate had been compared.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DavExchangeTest, ABadClientIdentityThrowsFromTheConstructor) {
  TDavConfig config = configFor(server);
  config.clientCertPEM = "garbage";
  // The inner catch checks the message and throws again; without that rethrow EXPECT_THROW would
  // see no exception and fail.
  EXPECT_THROW(
      {
        try {
          DavClient client(config);
        } catch (const std::system_error& e) {
          EXPECT_TRUE(std::string(e.what()).starts_with("use_certificate")) << e.what();
          throw;
        }
      },
      std::system_error);
  // With a certificate that loads, construction gets as far as the key, so the message prefix now
  // names the other step.
  config.clientCertPEM = quarro::testing::TestIdentity::make("me").certPem;
  config.clientKeyPEM = "garbage";
  try {
    DavClient client(config);
    // Reached just when the constructor returns normally, which would otherwise let the test pass
    // without checking anything.
    ADD_FAILURE() << "no throw";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("use_private_key")) << e.what();
  }
}

TEST_F(DavExchangeTest, WatchdogCutsAStalledExchange) {
  server.setHandler([](const FakeDavRequest&) { return std::optional(FakeDavReply{.hang = true}); });
  DavClient client(configFor(server, 1));
  const auto start = Clock::now();
  std::vector<TDavEntry> rows;
  const TDavResult r = client.propfind("/", 1, rows);
  const auto took = Clock::now() - start;
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.message.empty());
  // The lower bound shows that the one-second limit really ran and the exchange did not fail at
  // once for another reason; the upper bound leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(3500));
  EXPECT_EQ(server.requests().size(), 1u) << "a fresh connection is not retried";
}

TEST_F(DavExchangeTest, ARaisedTimeOutOutlastsTheDefaultAndIsRestoredAfterwards) {
  server.setHandler([](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    // No scripted reply for REPORT: the request is left to the fake's own change feed, which does
    // the waiting.
    if (r.method == "REPORT") return std::nullopt;
    return multistatus();
  });
  DavClient client(configFor(server, 1));
  TDavChanges changes;
  // The feed holds the poll for its 2-second wait; the client's own limit is 1 second.
  ASSERT_EQ(client.changes(server.currentToken(), 2, changes).status, 200);
  EXPECT_TRUE(changes.complete);
  std::vector<TDavEntry> rows;
  EXPECT_EQ(client.propfind("/d", 1, rows).status, 207);
  // The listing went over the connection the long poll had used, so outlasting the usual limit did
  // not cost that connection.
  EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST_F(DavExchangeTest, ConnectingIsBoundedInTime) {
  // A listener that never accepts: the TCP connection completes in the backlog, the handshake never does.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one at bind; getsockname then reads back which
  // one it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The rest of the configuration comes from the fixture's server, with a limit of one second.
  // Just the port is pointed at the silent listener.
  TDavConfig config = configFor(server, 1);
  config.port = ntohs(addr.sin_port);
  DavClient client(config);
  const auto start = Clock::now();
  std::vector<TDavEntry> rows;
  const TDavResult r = client.propfind("/", 1, rows);
  EXPECT_EQ(r.status, 0);
  // The kernel completes the TCP connection by itself, so the step that fails is the handshake and
  // not the connect.
  EXPECT_TRUE(r.message.starts_with("handshake")) << r.message;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  ::close(fd);
}

TEST_F(DavExchangeTest, ARefusedConnectionReportsConnect) {
  // Keeping this socket bound reserves the port for the length of the test, so nothing else can
  // start listening there and accept the connection.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  TDavConfig config = configFor(server);
  config.port = ntohs(addr.sin_port);  // bound, never listening
  DavClient client(config);
  std::vector<TDavEntry> rows;
  const TDavResult r = client.propfind("/", 1, rows);
  EXPECT_EQ(r.status, 0);
  // The prefix tells a refused TCP connection from the failed handshake in the test above.
  EXPECT_TRUE(r.message.starts_with("connect")) << r.message;
  ::close(fd);
}

// Fills the pool with reads that block inside their sinks, then asks for one connection more. A
// connection counts as in use until its read returns, and none of them can return before the
// release flag is set.
TEST_F(DavExchangeTest, WaitingForAPooledConnectionIsBoundedWhenThePoolIsStuck) {
  server.setHandler([](const FakeDavRequest&) {
    // The body must not be empty, or the sink that holds the connection might not be called.
    return std::optional(FakeDavReply{.status = 200, .body = std::string(100, 'x')});
  });
  DavClient client(configFor(server, 1));
  std::atomic<bool> release{false};
  std::atomic<int> entered{0};
  std::vector<std::thread> stuck;
  for (unsigned i = 0; i < DavClient::kMaxConnections; ++i) {
    stuck.emplace_back([&] {
      client.getRange("/f", 0, DavClient::kToEnd, [&](const std::uint8_t*, std::size_t) {
        // Each thread stays in its first sink call until released, so until then this counts
        // blocked threads, one for each connection taken.
        ++entered;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
      });
    });
  }
  // Starting the listing before all connections are taken could hand it a free one, and the test
  // would prove nothing.
  while (entered < static_cast<int>(DavClient::kMaxConnections)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto start = Clock::now();
  std::vector<TDavEntry> rows;
  const TDavResult r = client.propfind("/", 1, rows);
  const auto took = Clock::now() - start;
  // The flag must be set before the joins, which would otherwise wait forever on threads still
  // looping in their sinks.
  release = true;
  for (auto& t : stuck) t.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.message.starts_with("no connection became free")) << r.message;
  EXPECT_LT(took, std::chrono::seconds(6));
  // The extra request did not open a connection beyond the limit while it waited.
  EXPECT_EQ(server.maxConcurrentConnections(), DavClient::kMaxConnections);
}

TEST_F(DavExchangeTest, ConnectionCloseIsHonouredAndHttp10PersistsOnlyWhenAsked) {
  // Two connections for two requests means that the first was dropped after its reply. HTTP/1.1
  // persists unless told to close, HTTP/1.0 closes unless told to keep alive.
  struct Case {
    std::string raw;
    std::size_t connections;
  } cases[] = {
      {"HTTP/1.1 201 Created\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", 2},
      {"HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", 1},
      {"HTTP/1.0 201 Created\r\nContent-Length: 2\r\n\r\nok", 2},
      {"HTTP/1.0 201 Created\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", 1},
  };
  for (const auto& c : cases) {
    FakeChangeFeedServer fake;
    fake.start();
    // The raw text sets the version and headers exactly. Its two-byte body has to be read off
    // before the connection is used again, or "ok" would stand in front of the next reply.
    fake.setHandler([&](const FakeDavRequest&) { return std::optional(FakeDavReply{.raw = c.raw}); });
    DavClient client(configFor(fake));
    EXPECT_EQ(client.mkcol("/a").status, 201);
    EXPECT_EQ(client.mkcol("/b").status, 201);
    EXPECT_EQ(fake.connectionsAccepted(), c.connections) << c.raw;
  }
}

TEST_F(DavExchangeTest, BufferedRepliesAreLimitedTo64MiBAndHeadsTo8KiB) {
  // 64 MiB is 67,108,864 bytes. A body of just that size is accepted and one byte more is refused,
  // so the limit is inclusive.
  constexpr std::size_t kLimit = 64 * 1024 * 1024;
  struct Case {
    FakeDavReply reply;
    int status;
  } cases[] = {
      {{.status = 200, .body = std::string(kLimit, 'a')}, 200},
      {{.status = 200, .body = std::string(kLimit + 1, 'a')}, 0},
      {{.status = 200, .headers = {{"X-Big", std::string(9000, 'h')}}}, 0},
  };
  // The bodies come with 200 and not 207, so they are not read as listings and size alone decides.
  // The last case has a header value of 9000 bytes, above the 8192 allowed for a head.
  for (const auto& c : cases) {
    server.setHandler([&](const FakeDavRequest&) { return std::optional(c.reply); });
    DavClient client(configFor(server));
    std::vector<TDavEntry> rows;
    EXPECT_EQ(client.propfind("/", 1, rows).status, c.status);
  }
}

TEST_F(DavExchangeTest, ADroppedPooledConnectionIsRetriedOnlyForRepeatableMethods) {
  // The counts include the warm-up listing: three requests are warm-up, dropped call and retry,
  // two mean the loss was final. MKCOL and MOVE are not repeated, since the server may have
  // carried them out before the connection went. DELETE ends in 207 because the handler answers
  // everything with the multistatus.
  struct Case {
    std::string method;
    std::function<TDavResult(DavClient&)> call;
    int status;
    std::size_t requests;
  } cases[] = {
      {"PROPFIND",
       [](DavClient& c) {
         std::vector<TDavEntry> rows;
         return c.propfind("/d", 1, rows);
       },
       207, 3},
      {"DELETE", [](DavClient& c) { return c.remove("/d"); }, 207, 3},
      {"MKCOL", [](DavClient& c) { return c.mkcol("/d"); }, 0, 2},
      {"MOVE", [](DavClient& c) { return c.move("/d", "/e", true); }, 0, 2},
  };
  for (const auto& c : cases) {
    FakeChangeFeedServer fake;
    fake.start();
    // The first connection serves one request, then drops the next one unanswered.
    std::atomic<int> onFirst{0};
    fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
      // The counter moves just for connection 0: the warm-up sees 0 and is answered, the next
      // request sees 1 and is dropped. A retry on another connection skips the counter and gets
      // its answer.
      if (r.connection == 0 && onFirst++ == 1) return FakeDavReply{.closeWithoutReply = true};
      return multistatus();
    });
    DavClient client(configFor(fake));
    std::vector<TDavEntry> rows;
    // Puts a connection into the pool. Without it the call under test would open a fresh one,
    // whose failure is not retried for any method.
    ASSERT_EQ(client.propfind("/", 1, rows).status, 207);
    const TDavResult r = c.call(client);
    EXPECT_EQ(r.status, c.status) << c.method << " " << r.message;
    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), c.requests) << c.method;
    if (sent.size() == 3) {
      // The same request again, whole, on a connection of its own: never the one that failed.
      EXPECT_EQ(sent[2].method, sent[1].method) << c.method;
      EXPECT_EQ(sent[2].target, sent[1].target) << c.method;
      EXPECT_EQ(sent[2].body, sent[1].body) << c.method;
      EXPECT_EQ(sent[2].headers, sent[1].headers) << c.method;
      EXPECT_EQ(sent[1].connection, 0u) << c.method;
      EXPECT_NE(sent[2].connection, 0u) << c.method;
    }
  }
}

TEST_F(DavExchangeTest, AFailureOnAFreshConnectionIsFinal) {
  // Only a pooled connection can have been dropped while idle; a new one that fails says the server failed.
  server.setHandler(
      [](const FakeDavRequest&) { return std::optional(FakeDavReply{.closeWithoutReply = true}); });
  DavClient client(configFor(server));
  std::vector<TDavEntry> rows;
  EXPECT_EQ(client.propfind("/", 1, rows).status, 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(DavExchangeTest, AnIdleConnectionTheServerClosedIsNotUsed) {
  // The cut falls exactly at the end of the reply, 43 bytes here, so the first MKCOL gets a whole
  // answer and the server then closes the connection.
  server.setHandler([](const FakeDavRequest&) {
    return std::optional(FakeDavReply{.status = 201,
                                      .cutAfter = std::string("HTTP/1.1 201 Created\r\n"
                                                              "Content-Length: 0\r\n\r\n")
                                                      .size()});
  });
  DavClient client(configFor(server));
  ASSERT_EQ(client.mkcol("/a").status, 201);
  // Gives the close time to reach the client while the connection lies idle in the pool.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // MKCOL is not repeated after a lost connection, so success here means that the close was
  // noticed before the request was sent.
  EXPECT_EQ(client.mkcol("/b").status, 201) << "a connection closed while idle is replaced, not retried";
  EXPECT_EQ(server.connectionsAccepted(), 2u);
}

// Ranged reads: what is asked, what is accepted.
TEST_F(DavExchangeTest, RangedReadsAskForAndCheckTheirRange) {
  const std::string file(1000, 'f');
  struct Case {
    std::uint64_t offset, length;
    // Empty when the whole file is read, which sends no Range at all. Otherwise the last byte is
    // inclusive: offset 100 and length 50 give 100-149.
    std::optional<std::string> range;
    FakeDavReply reply;
    int status;
    std::string message;
    std::optional<std::string> delivered = std::nullopt;  // nothing: the reply's body as sent
  } cases[] = {
      {0, DavClient::kToEnd, std::nullopt, {.status = 200, .body = file}, 200, ""},
      {10,
       DavClient::kToEnd,
       "bytes=10-",
       {.status = 200, .body = file},
       0,
       "the host answered a different range than the one asked for"},
      {100,
       50,
       "bytes=100-149",
       {.status = 206, .headers = {{"Content-Range", "bytes 100-149/1000"}}, .body = file.substr(100, 50)},
       206,
       ""},
      {100,
       50,
       "bytes=100-149",
       {.status = 206, .headers = {{"Content-Range", "bytes 0-49/1000"}}, .body = file.substr(0, 50)},
       0,
       "the host answered a different range than the one asked for"},
      {100,
       50,
       "bytes=100-149",
       {.status = 206, .body = file.substr(0, 50)},
       0,
       "the host answered a different range than the one asked for"},
      {0, 50, "bytes=0-49", {.status = 200, .body = file}, 200, "", file.substr(0, 50)},
      {100,
       50,
       "bytes=100-149",
       {.status = 206,
        .headers = {{"Content-Range", "bytes 100-1048675/2000000"}},
        .body = std::string(1 << 20, 'm')},
       206,
       "",
       std::string(50, 'm')},
      {0,
       DavClient::kToEnd,
       std::nullopt,
       {.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + file + "\r\n0\r\n\r\n"},
       200,
       "",
       file},
      {0, DavClient::kToEnd, std::nullopt, {.status = 416, .body = std::string(10000, 'e')}, 416, ""},
  };
  for (const auto& c : cases) {
    FakeChangeFeedServer fake;
    fake.start();
    fake.setHandler([&](const FakeDavRequest&) { return std::optional(c.reply); });
    DavClient client(configFor(fake));
    Collected got;
    const TDavResult r = client.getRange("/f", c.offset, c.length, got.sink());
    EXPECT_EQ(r.status, c.status) << c.offset;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(fake.requests().at(0).header("Range"), c.range);
    // Delivered bytes are compared on success; for the 416 the check below makes sure that its
    // error page does not reach the sink as if it were file content.
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(got.bytes, c.delivered.value_or(c.reply.body)) << "exactly the bytes asked for";
    }
    if (c.status == 416) {
      EXPECT_TRUE(got.bytes.empty());
    }
  }
}

using quarro::testing::FakeHeaders;

// One interrupted read: the headers of the reply that breaks off, the If-Range the client should
// then send, and the headers and status it gets for that second request. An empty message is not
// checked.
struct ResumeCase {
  std::string name;
  FakeHeaders firstHeaders;
  std::optional<std::string> expectedIfRange;  // nothing: no second request at all
  FakeHeaders secondHeaders;
  int secondStatus;
  int status;
  std::string message;
};

class DavResumeTest : public ::testing::TestWithParam<ResumeCase> {};

// A listing fills the pool, the GET on that connection breaks off after 100,000 of 300,000 bytes,
// and a resumed GET arrives on a new connection. The log therefore holds two requests without a
// resume and three with one.
TEST_P(DavResumeTest, ResumesOnlyWhatItCanVouchFor) {
  const ResumeCase& c = GetParam();
  FakeChangeFeedServer fake;
  fake.start();
  const std::string file = [] {
    std::string s(300000, '\0');
    // The pattern repeats every 256 bytes, and 100,000 is not a multiple of that: byte 0 is 3
    // while byte 100,000 is 99. Resuming from the wrong place, such as the start, gives different
    // content.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
  }();
  const std::size_t cutBody = 100000;
  fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    if (r.method == "PROPFIND") return multistatus();
    if (r.connection == 0) {
      FakeDavReply first{.status = 200, .headers = c.firstHeaders, .body = file};
      // Announces all 300,000 bytes although a third arrives, which is how the client can tell the
      // body was cut short.
      first.headers.emplace_back("Content-Length", std::to_string(file.size()));
      std::string head = "HTTP/1.1 200 OK\r\n";
      for (const auto& [n, v] : first.headers) head += n + ": " + v + "\r\n";
      // The cut counts bytes of the whole reply, so the head is rebuilt here to learn its length;
      // the 2 is the blank line that ends it. The text has to match what the fake writes, or the
      // cut would shift and the resume offset checked below with it.
      first.cutAfter = head.size() + 2 + cutBody;
      return first;
    }
    // The body is the remaining 200,000 bytes whatever the status, labelled 100000-299999/300000.
    // In the case that answers 200, this is refused because a 200 is taken to start at byte 0.
    FakeDavReply second{.status = c.secondStatus, .headers = c.secondHeaders, .body = file.substr(cutBody)};
    second.headers.emplace_back("Content-Range", "bytes " + std::to_string(cutBody) + "-" +
                                                     std::to_string(file.size() - 1) + "/" +
                                                     std::to_string(file.size()));
    return second;
  });
  DavClient client(configFor(fake));
  std::vector<TDavEntry> rows;
  ASSERT_EQ(client.propfind("/", 1, rows).status, 207);
  Collected got;
  const TDavResult r = client.getRange("/f", 0, DavClient::kToEnd, got.sink());
  // A resumed read reports the first reply's 200, not the 206 of the continuation, so the caller
  // does not see that the transfer was interrupted.
  EXPECT_EQ(r.status, c.status) << r.message;
  if (!c.message.empty()) {
    EXPECT_TRUE(r.message.find(c.message) != std::string::npos) << r.message;
  }
  const auto requests = fake.requests();
  // Without an ETag or a date nothing could show that the rest belongs to the same file, so no
  // second GET is sent and the loss is reported.
  if (!c.expectedIfRange) {
    EXPECT_EQ(requests.size(), 2u);
    return;
  }
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].header("Range"), "bytes=" + std::to_string(cutBody) + "-");
  EXPECT_EQ(requests[2].header("If-Range"), *c.expectedIfRange);
  if (c.status == 200) {
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 300,000-byte strings.
    EXPECT_TRUE(got.bytes == file);
  }
}

// Sent as Last-Modified and expected back in If-Range character for character.
const char* kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// A strong ETag is preferred for If-Range. A weak one is not allowed there by HTTP, so the date
// stands in for it. The 206 must then repeat the validator: a different ETag, or none, counts as a
// changed file, and the bytes are not joined to those already delivered.
INSTANTIATE_TEST_SUITE_P(
    Cases, DavResumeTest,
    ::testing::Values(
        ResumeCase{"strongEtag",
                   {{"ETag", "\"v1\""}, {"Last-Modified", kDate}},
                   "\"v1\"",
                   {{"ETag", "\"v1\""}},
                   206,
                   200,
                   ""},
        ResumeCase{"weakEtagUsesDate",
                   {{"ETag", "W/\"v1\""}, {"Last-Modified", kDate}},
                   kDate,
                   {{"ETag", "W/\"v1\""}},
                   206,
                   200,
                   ""},
        ResumeCase{"dateOnly", {{"Last-Modified", kDate}}, kDate, {{"Last-Modified", kDate}}, 206, 200, ""},
        ResumeCase{"changedEtag",
                   {{"ETag", "\"v1\""}},
                   "\"v1\"",
                   {{"ETag", "\"v2\""}},
                   206,
                   0,
                   "the file changed on the host while it was being read"},
        ResumeCase{"missingValidator",
                   {{"ETag", "\"v1\""}},
                   "\"v1\"",
                   {},
                   206,
                   0,
                   "the file changed on the host while it was being read"},
        ResumeCase{"ifRangeRejected",
                   {{"ETag", "\"v1\""}},
                   "\"v1\"",
                   {{"ETag", "\"v2\""}},
                   200,
                   0,
                   "the host answered a different range than the one asked for"},
        ResumeCase{"no validators", {}, std::nullopt, {}, 206, 0, ""}),
    [](const auto& info) {
      // GoogleTest accepts just letters, digits and underscores in parameter names, so the spaces
      // are removed: "no validators" becomes "novalidators".
      std::string n = info.param.name;
      std::erase(n, ' ');
      return n;
    });

// PUT may be repeated by its nature, but bytes taken from the source cannot be asked for again.
// What decides is whether the source has been called, not how much of the body was sent.
TEST_F(DavExchangeTest, AnUploadIsSentAgainOnlyWhileItsBodyCanBeProducedAgain) {
  struct Case {
    std::uint64_t size;
    int status;
    std::size_t requests;
    int sourceCalls;
  } cases[] = {
      {0, 201, 3, 0},  // nothing was read from the source: the pooled connection's loss is retried
      {10, 0, 2, 1},   // the source has been read: the loss is final
  };
  for (const auto& c : cases) {
    FakeChangeFeedServer fake;
    fake.start();
    // The first connection serves one listing, then takes the upload and drops it unanswered.
    std::atomic<int> onFirst{0};
    fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
      // Same device as for the other methods: the second request on connection 0 is dropped, and a
      // retry elsewhere is answered.
      if (r.connection == 0 && onFirst++ == 1) return FakeDavReply{.closeWithoutReply = true};
      if (r.method == "PUT") return FakeDavReply{.status = 201};
      return multistatus();
    });
    DavClient client(configFor(fake));
    std::vector<TDavEntry> rows;
    ASSERT_EQ(client.propfind("/", 1, rows).status, 207);
    int calls = 0;
    // Fills all the room it is offered, so a single call is enough for the ten-byte body. For the
    // empty body it must not be called at all, which is what leaves the retry open.
    const TDavResult r = client.put("/u", c.size, [&](std::uint8_t* buf, std::size_t cap) {
      ++calls;
      std::memset(buf, 'u', cap);
      return cap;
    });
    EXPECT_EQ(r.status, c.status) << c.size << " " << r.message;
    EXPECT_EQ(fake.requests().size(), c.requests) << c.size;
    EXPECT_EQ(calls, c.sourceCalls) << c.size;
  }
}

TEST_F(DavExchangeTest, UploadsSendALengthAndNoChunking) {
  server.setHandler([](const FakeDavRequest&) { return std::optional(FakeDavReply{.status = 201}); });
  DavClient client(configFor(server));
  const std::string data = "0123456789";
  std::size_t at = 0;
  ASSERT_EQ(client
                .put("/u p", data.size(),
                     [&](std::uint8_t* buf, std::size_t cap) {
                       // Hands out at most four bytes a call, so the ten arrive as 4, 4 and 2. A
                       // short count is not the end of the body, and the client has to keep asking
                       // until the announced size is reached.
                       const std::size_t n = std::min<std::size_t>({cap, 4, data.size() - at});
                       std::memcpy(buf, data.data() + at, n);
                       at += n;
                       return n;
                     })
                .status,
            201);
  const auto r = server.requests().at(0);
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/u%20p");
  // The length comes from the size argument, since the head goes out before the source has
  // produced the whole body.
  EXPECT_EQ(r.header("Content-Length"), "10");
  EXPECT_FALSE(r.header("Transfer-Encoding"));
  EXPECT_FALSE(r.header("Content-Type"));
  EXPECT_EQ(r.body, data);
}

}  // namespace
}  // namespace quarro::client::files
