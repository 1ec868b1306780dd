// The scripted fake server itself: routing, the request log, scripted failures and a clean stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {
namespace {

using platform::net::HttpRequest;
using platform::net::HttpResult;
using platform::net::NetErrorCode;
using platform::net::sendBlocking;

// Runs the fake server on loopback, sends it real requests through call, and checks both what the
// client got and what the server logged. The URL is built from baseUrl, so a test starts its
// server before calling. Where a request must be in flight, call runs on a second thread and the
// test polls a counter of the server or gate before it acts; this way the stop or release meets a
// request that is already waiting. The final test covers the certificates instead.
HttpResult call(const FakeHttpServer& server, const std::string& method, const std::string& target,
                std::string body = {}, platform::net::HeaderList headers = {}) {
  HttpRequest request;
  request.method = method;
  request.url = server.baseUrl() + target;
  request.body = std::move(body);
  request.headers = std::move(headers);
  request.timeout = std::chrono::seconds(10);
  return sendBlocking(request);
}

TEST(FakeHttpServer, LogsEveryRequestAndAnswers404WhenUnrouted) {
  FakeHttpServer server;
  server.start();
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()));

  auto result = call(server, "PATCH", "/v1/a%20b/c?x=1&y=%2F", "{}", {{"X-B", "2"}, {"X-A", "1"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 404);
  EXPECT_EQ(result->body, "");

  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "PATCH");
  // The escapes "%20" and "%2F" stay undecoded in the log; path and query are the target cut at
  // the "?", which belongs to neither.
  EXPECT_EQ(log[0].target, "/v1/a%20b/c?x=1&y=%2F");
  EXPECT_EQ(log[0].path, "/v1/a%20b/c");
  EXPECT_EQ(log[0].query, "x=1&y=%2F");
  EXPECT_EQ(log[0].body, "{}");
  ASSERT_GE(log[0].headers.size(), 3u);
  // X-B was sent before X-A, so these two lines show that the log keeps the order sent and does
  // not sort. Index 0 holds a header this test did not pass.
  EXPECT_EQ(log[0].headers[1], (std::pair<std::string, std::string>{"X-B", "2"}));
  EXPECT_EQ(log[0].headers[2], (std::pair<std::string, std::string>{"X-A", "1"}));
  // Header names are looked up without regard to case.
  EXPECT_EQ(log[0].header("x-a"), "1");

  server.clearRequests();
  EXPECT_TRUE(server.requests().empty());
}

TEST(FakeHttpServer, NewestMatchingRouteWinsAndSameRouteIsReplaced) {
  FakeHttpServer server;
  // As the oldest route it gets what the later ones leave, such as DELETE /v1/items/7, although
  // its pattern fits the GET and POST paths there too.
  server.route("*", "/v1/**", Reply{.status = 500, .body = "fallback"});
  server.route("GET", "/v1/items/*", Reply{.body = "first"});
  // Same method and pattern as the line above, so it takes that route's place. The POST below
  // differs in method and stands beside it.
  server.route("GET", "/v1/items/*", Reply{.status = 201, .headers = {{"X-Id", "7"}}, .body = "second"});
  server.route("POST", "/v1/items/*",
               [](const RecordedRequest& r) { return Reply{.body = "posted " + r.body}; });
  // An exception in a handler must reach the client as a 500.
  server.route("GET", "/boom", [](const RecordedRequest&) -> Reply { throw std::runtime_error("scripted"); });
  server.start();

  const struct {
    const char* method;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/v1/items/7", 201, "second"},
      {"POST", "/v1/items/7", 200, "posted data"},
      {"DELETE", "/v1/items/7", 500, "fallback"},
      {"GET", "/v1/other/deep", 500, "fallback"},
      {"GET", "/v2", 404, ""},
  };
  for (const auto& c : cases) {
    auto result = call(server, c.method, c.target, "data");
    ASSERT_TRUE(result) << c.method << " " << c.target;
    EXPECT_EQ(result->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(result->body, c.body) << c.method << " " << c.target;
  }
  auto thrown = call(server, "GET", "/boom");
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->status, 500);
}

// Replaces one route from a second thread while requests are being answered.
TEST(FakeHttpServer, RoutesCanChangeWhileServing) {
  FakeHttpServer server;
  server.route("GET", "/n", Reply{.body = "0"});
  server.start();
  std::atomic<bool> done{false};
  std::thread changer([&] {
    // The remainder keeps each body at one digit, so a length of 1 holds whichever version of the
    // route answers.
    for (int i = 0; !done; ++i) server.route("GET", "/n", Reply{.body = std::to_string(i % 10)});
  });
  for (int i = 0; i < 20; ++i) {
    auto result = call(server, "GET", "/n");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body.size(), 1u);
  }
  done = true;
  // The thread uses the server and the flag by reference, so it has to end before they go out of
  // scope.
  changer.join();
}

TEST(FakeHttpServer, StopEndsHangingRequestsAndJoins) {
  FakeHttpServer server;
  server.route("GET", "/hang", Reply{.hang = true});
  server.webSocket("/ws", WebSocketScript{});
  server.start();
  auto pending = std::async(std::launch::async, [&] { return call(server, "GET", "/hang"); });
  while (server.hangingRequests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The request is logged on arrival, even though it has had no answer.
  EXPECT_EQ(server.requests().size(), 1u);
  server.stop();
  EXPECT_EQ(server.hangingRequests(), 0u);
  // The stop closes the connection, so the client reports a lost connection and not a timeout.
  auto result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, NetErrorCode::connectionLost);
  server.stop();  // a second stop is harmless
}

TEST(FakeHttpServer, AGatedReplyWaitsForItsReleaseAndAStopEndsIt) {
  FakeHttpServer server;
  auto gate = std::make_shared<ReplyGate>();
  server.route("GET", "/held", Reply{.body = "late", .gate = gate});
  server.start();
  auto pending = std::async(std::launch::async, [&] { return call(server, "GET", "/held"); });
  while (gate->arrived() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Held: nothing can answer it before the release.
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  gate->release();
  auto result = pending.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->body, "late");
  // A released gate holds nothing back.
  auto again = call(server, "GET", "/held");
  ASSERT_TRUE(again);
  // The gate counts each arrival, including the one that passed after the release: 1 + 1 = 2.
  EXPECT_EQ(gate->arrived(), 2);

  auto closed = std::make_shared<ReplyGate>();
  // Replaces the route, so the next request meets a new gate that is still closed.
  server.route("GET", "/held", Reply{.gate = closed});
  pending = std::async(std::launch::async, [&] { return call(server, "GET", "/held"); });
  while (closed->arrived() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This gate is never released; the stop alone has to end the wait.
  server.stop();
  result = pending.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, NetErrorCode::connectionLost);
}

TEST(FakeHttpServer, DropsConnectionsWhenScripted) {
  FakeHttpServer server;
  server.route("GET", "/drop", Reply{.closeWithoutReply = true});
  server.start();
  auto result = call(server, "GET", "/drop");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, NetErrorCode::connectionLost);
  // The request was read and logged before the connection was dropped.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(TestCertificates, WritesOnlyTheCaAndKeepsTheKeyInMemory) {
  // The process id keeps test runs at the same time out of each other's folder, which matters for
  // the file count below.
  auto dir = std::filesystem::temp_directory_path() / ("quarro-fake-certs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto a = TestCertificates::make(dir.string());
  auto b = TestCertificates::make(dir.string(), {"otherhost"}, {});
  EXPECT_NE(a.caPemFile, b.caPemFile);
  EXPECT_TRUE(std::filesystem::exists(a.caPemFile));
  EXPECT_TRUE(a.serverCertPem.starts_with("-----BEGIN CERTIFICATE-----"));
  EXPECT_NE(a.serverKeyPem.find("PRIVATE KEY"), std::string::npos);
  // Two sets leave two CA files. A server certificate or key written to disk would raise the
  // count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarro::testing
