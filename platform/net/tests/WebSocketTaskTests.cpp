// WebSocketTask against the scripted fake server over ws and wss on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "RunCoroutine.hpp"
#include "quarro/platform/net/WebSocket.hpp"
#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::platform::net {
namespace {

namespace asio = boost::asio;
using quarro::testing::FakeHttpServer;
using quarro::testing::TestCertificates;
using quarro::testing::WebSocketScript;
using test::runCoroutine;
using Task = std::unique_ptr<WebSocketTask>;

std::string wsUrl(const FakeHttpServer& server, const std::string& path) {
  std::string base = server.baseUrl();
  return (base.starts_with("https") ? "wss" : "ws") + base.substr(base.find("://")) + path;
}

// Two frames go out on open, before the client has sent anything; after that a text such as "a" is
// answered with "echo:a".
WebSocketScript echoScript() {
  WebSocketScript script;
  script.framesOnOpen = {R"({"hello":1})", R"({"hello":2})"};
  script.onText = [](const std::string& text) { return std::vector<std::string>{"echo:" + text}; };
  return script;
}

// Stands in for a frame that didn't arrive, so a failed receive shows up as a mismatch in the
// compared list.
const std::string kFailed = "receive failed";

// Opens, reads the greeting, talks, receives a push and closes; returns what arrived.
asio::awaitable<std::vector<std::string>> converse(FakeHttpServer& server, std::string url,
                                                   HttpClientOptions options) {
  // Failures are added to the list as text instead of being asserted, so the caller's single
  // comparison catches them.
  std::vector<std::string> got;
  auto executor = co_await asio::this_coro::executor;
  HeaderList headers = {{"X-Quarro-Platform", "linux"}, {"X-Second", "2"}};
  auto opened = co_await WebSocketTask::connect(executor, url, headers, std::chrono::seconds(5), options);
  if (!opened) {
    got.push_back("connect failed: " + opened.error().message);
    co_return got;
  }
  Task task = std::move(*opened);
  // The greeting has to be drained first, or the later receives would return it in place of the
  // echo.
  for (int i = 0; i < 2; ++i) got.push_back((co_await task->receive()).value_or(kFailed));
  // The é takes two bytes in UTF-8, so the round trip also covers text beyond ASCII.
  std::string ping = "ping é";
  auto sent = co_await task->send(ping);
  if (!sent) got.push_back("send failed");
  got.push_back((co_await task->receive()).value_or(kFailed));
  // Pushed after the echo was read, which keeps the order of the two frames fixed.
  server.push("/v1/watch", "pushed");
  got.push_back((co_await task->receive()).value_or(kFailed));
  co_await task->close();
  co_return got;
}

const std::vector<std::string> kExpectedConversation = {R"({"hello":1})", R"({"hello":2})", "echo:ping é",
                                                        "pushed"};

TEST(WebSocketTask, TextFramesBothWaysOverWs) {
  FakeHttpServer server;
  server.webSocket("/v1/watch", echoScript());
  server.start();
  asio::io_context io;
  // The route is registered without a query, yet has to match this URL, and the escaped %20 has to
  // reach the server undecoded.
  auto got = runCoroutine(io, converse(server, wsUrl(server, "/v1/watch?access_token=a%20b"), {}));
  EXPECT_EQ(got, kExpectedConversation);
  EXPECT_EQ(server.webSocketFramesReceived(), std::vector<std::string>{"ping é"});

  auto upgrade = server.requests().at(0);
  EXPECT_EQ(upgrade.target, "/v1/watch?access_token=a%20b");
  EXPECT_EQ(upgrade.header("X-Quarro-Platform"), "linux");
  EXPECT_EQ(upgrade.header("X-Second"), "2");
  EXPECT_EQ(upgrade.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(WebSocketTask, TextFramesBothWaysOverWss) {
  // The process id keeps test processes running side by side out of each other's certificate
  // files.
  auto dir = std::filesystem::temp_directory_path() / ("quarro-ws-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto certs = TestCertificates::make(dir.string());
  FakeHttpServer server(FakeHttpServer::Options{.tls = true, .certificates = certs});
  server.webSocket("/v1/watch", echoScript());
  server.start();
  asio::io_context io;

  // The server's certificate comes from the test's own CA, so the client trusts it only through
  // extraCaFile.
  auto got = runCoroutine(io, converse(server, wsUrl(server, "/v1/watch"), {.extraCaFile = certs.caPemFile}));
  EXPECT_EQ(got, kExpectedConversation);

  // Without the test CA the handshake is refused and nothing reaches the route.
  server.clearRequests();
  auto refused = runCoroutine(io, WebSocketTask::connect(io.get_executor(), wsUrl(server, "/v1/watch"), {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, NetErrorCode::tlsFailure);
  EXPECT_TRUE(server.requests().empty());
  std::filesystem::remove_all(dir);
}

// Receives two frames, writing an error by its code.
asio::awaitable<std::vector<std::string>> receiveTwice(std::string url) {
  std::vector<std::string> out;
  auto executor = co_await asio::this_coro::executor;
  HeaderList none;
  auto task = co_await WebSocketTask::connect(executor, url, none);
  if (!task) co_return out;
  for (int i = 0; i < 2; ++i) {
    auto frame = co_await (*task)->receive();
    out.push_back(frame ? *frame : std::string("error:") + toString(frame.error().code));
  }
  co_return out;
}

// Returns a dummy int because runCoroutine needs a value to store. 1001 is the WebSocket close
// code for going away.
asio::awaitable<int> closeGoingAway(WebSocketTask& task) {
  co_await task.close(1001);
  co_return 0;
}

TEST(WebSocketTask, ServerCloseEndsReceivingWithClosed) {
  FakeHttpServer server;
  WebSocketScript script;
  script.framesOnOpen = {"only"};
  // The server closes after its one frame, so the first receive still delivers "only" and the
  // second reports the close as an error.
  script.closeAfterFrames = true;
  server.webSocket("/v1/watch", script);
  server.start();
  asio::io_context io;
  auto results = runCoroutine(io, receiveTwice(wsUrl(server, "/v1/watch")));
  EXPECT_EQ(results, (std::vector<std::string>{"only", "error:closed"}));
}

TEST(WebSocketTask, RefusesBadUrlsAndUnknownRoutes) {
  FakeHttpServer server;
  server.start();
  asio::io_context io;
  const std::string port = std::to_string(server.port());
  // Two wrong schemes, a missing host and an unescaped space in the path.
  for (const std::string& url : {"http://127.0.0.1:" + port + "/v1/watch", std::string("wss://"),
                                 "ws://127.0.0.1:" + port + "/a b", std::string("ftp://127.0.0.1/")}) {
    auto result = runCoroutine(io, WebSocketTask::connect(io.get_executor(), url, {}));
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().code, NetErrorCode::invalidUrl) << url;
  }
  // A line break in a header value could start a header of its own; it is refused with the same
  // code as a bad URL.
  auto injected =
      runCoroutine(io, WebSocketTask::connect(io.get_executor(), "ws://127.0.0.1:" + port + "/v1/watch",
                                              {{"X-Bad", "a\r\nb: c"}}));
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().code, NetErrorCode::invalidUrl);
  // Checked before the unrouted connect below, which does reach the server; the refusals so far
  // must not have opened a connection.
  EXPECT_EQ(server.connectionsAccepted(), 0u);

  // No WebSocket route: the server answers 404 and the handshake fails.
  auto unrouted =
      runCoroutine(io, WebSocketTask::connect(io.get_executor(), "ws://127.0.0.1:" + port + "/none", {}));
  ASSERT_FALSE(unrouted);
  EXPECT_EQ(unrouted.error().code, NetErrorCode::badResponse);
}

TEST(WebSocketTask, ConnectTimesOutAndReceiveCanBeCancelled) {
  FakeHttpServer server;
  server.route("GET", "/hang", quarro::testing::Reply{.hang = true});
  server.webSocket("/quiet", WebSocketScript{});
  server.start();
  asio::io_context io;

  // The route accepts the request but doesn't answer, so the 100 ms limit is what ends the
  // connect.
  auto slow = runCoroutine(io, WebSocketTask::connect(io.get_executor(), wsUrl(server, "/hang"), {},
                                                      std::chrono::milliseconds(100)));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().code, NetErrorCode::timedOut);

  // The empty script sends nothing, so the receive below stays pending until it is cancelled.
  auto task = runCoroutine(io, WebSocketTask::connect(io.get_executor(), wsUrl(server, "/quiet"), {}));
  ASSERT_TRUE(task) << task.error().message;
  asio::cancellation_signal signal;
  asio::steady_timer trigger(io, std::chrono::milliseconds(50));
  trigger.async_wait([&](boost::system::error_code) { signal.emit(asio::cancellation_type::terminal); });
  // The outer optional tells a handler that didn't run from one that delivered an error.
  std::optional<std::expected<std::string, NetError>> received;
  // The slot ties the receive to signal, which the timer fires after 50 ms. Both have to outlive
  // the run below, as the handlers refer to them.
  asio::co_spawn(io, (*task)->receive(),
                 asio::bind_cancellation_slot(
                     signal.slot(), [&](std::exception_ptr, std::expected<std::string, NetError> r) {
                       received = std::move(r);
                     }));
  // The earlier runCoroutine calls left io stopped; this run() drives the timer and the receive
  // together.
  io.restart();
  io.run();
  ASSERT_TRUE(received.has_value());
  ASSERT_FALSE(*received);
  EXPECT_EQ(received->error().code, NetErrorCode::cancelled);
  // Closing comes after the cancelled receive has completed, so the two operations don't overlap
  // on the task.
  runCoroutine(io, closeGoingAway(**task));
}

}  // namespace
}  // namespace quarro::platform::net
