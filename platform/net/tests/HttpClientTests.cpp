// HttpClient against the scripted fake server over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>

#include "RunCoroutine.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/net/PinnedTls.hpp"
#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/TestIdentity.hpp"

namespace quarro::platform::net {
namespace {

namespace asio = boost::asio;
using quarro::testing::FakeHttpServer;
using quarro::testing::RecordedRequest;
using quarro::testing::Reply;
using quarro::testing::TestCertificates;
using quarro::testing::TestIdentity;
using test::runCoroutine;

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("quarro-net-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string str() const { return path_.string(); }

 private:
  static inline std::atomic<int> counter_{0};
  std::filesystem::path path_;
};

HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.timeout = std::chrono::seconds(10);
  return r;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  HttpResult send(HttpRequest request) { return runCoroutine(io, client.send(std::move(request))); }

  FakeHttpServer server;
  asio::io_context io;
  HttpClient client{io.get_executor()};
};

TEST_F(HttpClientTest, SendsMethodHeadersInOrderAndBody) {
  server.route(
      "POST", "/v1/items",
      Reply{.status = 201, .headers = {{"X-Reply", "yes"}, {"Content-Type", "text/plain"}}, .body = "made"});
  HttpRequest request = get(server.baseUrl() + "/v1/items?a=1%202&b=%2F");
  request.method = "POST";
  request.headers = {
      {"X-Zeta", "1"}, {"Authorization", "Bearer t"}, {"X-Alpha", "2"}, {"Accept", "application/json"}};
  request.body = R"({"k":1})";

  auto result = send(request);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->body, "made");
  EXPECT_EQ(result->header("x-reply"), "yes");
  EXPECT_EQ(result->header("Missing"), std::nullopt);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/items?a=1%202&b=%2F");
  EXPECT_EQ(seen[0].query, "a=1%202&b=%2F");
  EXPECT_EQ(seen[0].body, R"({"k":1})");
  std::vector<std::string> names;
  for (const auto& [name, value] : seen[0].headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "X-Zeta", "Authorization", "X-Alpha", "Accept",
                                             "Content-Length"}));
  EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(HttpClientTest, ClientOwnsFramingHeaders) {
  server.route("PUT", "/x", Reply{.status = 204});
  HttpRequest request = get(server.baseUrl() + "/x#fragment-stays-home");
  request.method = "PUT";
  request.headers = {{"Content-Length", "999"}, {"Host", "evil.example"}, {"Transfer-Encoding", "chunked"}};
  request.body = "abc";
  auto result = send(request);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 204);
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.target, "/x");
  EXPECT_EQ(seen.body, "abc");
  EXPECT_EQ(seen.header("Content-Length"), "3");
  EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen.header("Transfer-Encoding"), std::nullopt);
}

TEST_F(HttpClientTest, ReusesOneConnectionForSequentialRequests) {
  server.route("GET", "/ping", Reply{.body = "pong"});
  server.route("HEAD", "/ping", Reply{.headers = {{"Content-Length", "4"}}});
  for (int i = 0; i < 4; ++i) {
    HttpRequest request = get(server.baseUrl() + "/ping");
    if (i == 2) request.method = "HEAD";
    auto result = send(request);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->body, i == 2 ? "" : "pong");
  }
  EXPECT_EQ(client.connectionsOpened(), 1u);
  EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST_F(HttpClientTest, ConcurrentRequestsUseSeparateConnectionsThenShareThePool) {
  server.route("GET", "/slow", Reply{.body = "x", .delay = std::chrono::milliseconds(30)});
  std::vector<std::optional<HttpResult>> results(5);
  for (std::size_t i = 0; i < results.size(); ++i) {
    asio::co_spawn(io, client.send(get(server.baseUrl() + "/slow")),
                   [&results, i](std::exception_ptr, HttpResult r) { results[i] = std::move(r); });
  }
  io.restart();
  io.run();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value() && r->has_value());
    EXPECT_EQ((*r)->body, "x");
  }
  EXPECT_EQ(client.connectionsOpened(), 5u);
  // At most maxIdlePerHost (4) stay pooled; the next requests reuse them.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(get(server.baseUrl() + "/slow")));
  EXPECT_EQ(client.connectionsOpened(), 5u);
}

TEST_F(HttpClientTest, AtMostAFewConnectionsPerHostAndTheRestQueueInOrder) {
  // Forty requests at once to one host: six connections carry them all, and a request that gives up while
  // it waits for one leaves its turn to the next.
  server.route("GET", "/slow/*", Reply{.body = "x", .delay = std::chrono::milliseconds(20)});
  server.route("GET", "/hang", Reply{.hang = true});
  constexpr std::size_t count = 40;
  std::vector<std::optional<HttpResult>> results(count);
  for (std::size_t i = 0; i < count; ++i) {
    asio::co_spawn(io, client.send(get(server.baseUrl() + "/slow/" + std::to_string(i))),
                   [&results, i](std::exception_ptr, HttpResult r) { results[i] = std::move(r); });
  }
  io.restart();
  io.run();
  for (const auto& r : results) ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ(client.connectionsOpened(), 6u);
  EXPECT_EQ(client.mostConnectionsPerHost(), 6u);
  EXPECT_EQ(server.mostOpenConnections(), 6u);
  EXPECT_EQ(server.requests().size(), count);

  // Six hang and hold every connection; the seventh times out in the queue, the eighth is cancelled there.
  HttpClient fresh(io.get_executor());
  std::vector<std::optional<HttpResult>> held(6);
  for (std::size_t i = 0; i < held.size(); ++i) {
    HttpRequest hang = get(server.baseUrl() + "/hang");
    hang.timeout = std::chrono::milliseconds(400);
    asio::co_spawn(io, fresh.send(std::move(hang)),
                   [&held, i](std::exception_ptr, HttpResult r) { held[i] = std::move(r); });
  }
  HttpRequest queued = get(server.baseUrl() + "/slow/queued");
  queued.timeout = std::chrono::milliseconds(100);
  std::optional<HttpResult> timedOut, cancelled;
  asio::co_spawn(io, fresh.send(std::move(queued)), [&](std::exception_ptr, HttpResult r) { timedOut = r; });
  asio::cancellation_signal signal;
  asio::co_spawn(
      io, fresh.send(get(server.baseUrl() + "/slow/cancelled")),
      asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr, HttpResult r) { cancelled = r; }));
  asio::steady_timer trigger(io, std::chrono::milliseconds(50));
  std::size_t underWay = 0;
  trigger.async_wait([&](boost::system::error_code) {
    underWay = HttpClient::requestsUnderWay();
    signal.emit(asio::cancellation_type::terminal);
  });
  io.restart();
  io.run();
  EXPECT_EQ(underWay, held.size() + 2) << "the six on the wire and the two in the queue";
  EXPECT_EQ(HttpClient::requestsUnderWay(), 0u) << "answered, timed out or cancelled, none is under way";
  ASSERT_TRUE(timedOut && cancelled);
  EXPECT_EQ(timedOut->error().code, NetErrorCode::timedOut);
  EXPECT_EQ(cancelled->error().code, NetErrorCode::cancelled);
  for (const auto& r : held) ASSERT_TRUE(r.has_value() && !r->has_value());
  // Neither kept a turn: the host's six are free again.
  std::vector<std::optional<HttpResult>> after(6);
  for (std::size_t i = 0; i < after.size(); ++i)
    asio::co_spawn(io, fresh.send(get(server.baseUrl() + "/slow/after")),
                   [&after, i](std::exception_ptr, HttpResult r) { after[i] = std::move(r); });
  io.restart();
  io.run();
  for (const auto& r : after) ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ(fresh.mostConnectionsPerHost(), 6u);
  for (const auto& r : server.requests()) {
    EXPECT_NE(r.path, "/slow/queued");
    EXPECT_NE(r.path, "/slow/cancelled");
  }
}

TEST(HttpClientThreads, ServesManyRequestsFromAMultiThreadedContext) {
  FakeHttpServer server;
  server.route("GET", "/n/*", [](const RecordedRequest& r) { return Reply{.body = r.path.substr(3)}; });
  server.start();
  asio::io_context io(4);
  HttpClient client(io.get_executor());
  constexpr int kCount = 40;
  std::atomic<int> good{0};
  for (int i = 0; i < kCount; ++i) {
    asio::co_spawn(io, client.send(get(server.baseUrl() + "/n/" + std::to_string(i))),
                   [&good, i](std::exception_ptr, HttpResult r) {
                     if (r && r->body == std::to_string(i)) ++good;
                   });
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&io] { io.run(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kCount);
  EXPECT_LE(client.connectionsOpened(), static_cast<std::uint64_t>(kCount));
}

TEST_F(HttpClientTest, ServerClosingConnectionIsNotReused) {
  server.route("GET", "/bye", Reply{.headers = {{"Connection", "close"}}, .body = "bye"});
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(send(get(server.baseUrl() + "/bye")));
  EXPECT_EQ(client.connectionsOpened(), 2u);
}

TEST_F(HttpClientTest, StalePooledConnectionIsRetriedOnlyForIdempotentMethods) {
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    server.clearRequests();
    std::atomic<int> calls{0};
    // The second request finds the pooled connection dropped before any reply byte.
    server.route("*", "/flaky", [&calls](const RecordedRequest&) {
      return ++calls == 2 ? Reply{.closeWithoutReply = true} : Reply{.body = "ok"};
    });
    HttpClient fresh(io.get_executor());
    HttpRequest request = get(server.baseUrl() + "/flaky");
    request.method = method;
    ASSERT_TRUE(runCoroutine(io, fresh.send(request)));
    auto second = runCoroutine(io, fresh.send(request));
    if (std::string(method) == "GET") {
      ASSERT_TRUE(second) << second.error().message;
      EXPECT_EQ(second->body, "ok");
      EXPECT_EQ(server.requests().size(), 3u);
      EXPECT_EQ(fresh.connectionsOpened(), 2u);
    } else {
      ASSERT_FALSE(second);
      EXPECT_EQ(second.error().code, NetErrorCode::connectionLost);
      EXPECT_EQ(server.requests().size(), 2u);
    }
  }
}

TEST_F(HttpClientTest, TimeOutAndCancellationAreDistinct) {
  server.route("GET", "/hang", Reply{.hang = true});

  HttpRequest slow = get(server.baseUrl() + "/hang");
  slow.timeout = std::chrono::milliseconds(100);
  auto timedOut = send(slow);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().code, NetErrorCode::timedOut);

  asio::cancellation_signal signal;
  asio::steady_timer trigger(io, std::chrono::milliseconds(50));
  trigger.async_wait([&](boost::system::error_code) { signal.emit(asio::cancellation_type::terminal); });
  std::optional<HttpResult> cancelled;
  asio::co_spawn(
      io, client.send(get(server.baseUrl() + "/hang")),
      asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr, HttpResult r) { cancelled = r; }));
  io.restart();
  io.run();
  ASSERT_TRUE(cancelled.has_value());
  ASSERT_FALSE(*cancelled);
  EXPECT_EQ(cancelled->error().code, NetErrorCode::cancelled);

  // A failed exchange leaves nothing broken behind: the next request works.
  server.route("GET", "/ok", Reply{.body = "fine"});
  auto after = send(get(server.baseUrl() + "/ok"));
  ASSERT_TRUE(after) << after.error().message;
}

TEST_F(HttpClientTest, DelayWithinTimeOutSucceeds) {
  server.route("GET", "/slow", Reply{.body = "late", .delay = std::chrono::milliseconds(50)});
  auto result = send(get(server.baseUrl() + "/slow"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->body, "late");
}

TEST_F(HttpClientTest, BodyLargerThanLimitIsAClearError) {
  server.route("GET", "/big", Reply{.body = std::string(5000, 'x')});
  HttpClient small(io.get_executor(), HttpClientOptions{.maxResponseBytes = 1000});
  auto result = runCoroutine(io, small.send(get(server.baseUrl() + "/big")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, NetErrorCode::badResponse);
  EXPECT_NE(result.error().message.find("larger"), std::string::npos);
}

TEST_F(HttpClientTest, TransportFailuresHaveTheirOwnCodes) {
  server.route("GET", "/drop", Reply{.closeWithoutReply = true});
  auto dropped = send(get(server.baseUrl() + "/drop"));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().code, NetErrorCode::connectionLost);

  server.route("GET", "/garbled", Reply{.headers = {{"Content-Length", "many"}}, .body = "x"});
  auto garbled = send(get(server.baseUrl() + "/garbled"));
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().code, NetErrorCode::badResponse);

  std::string closedUrl;
  {
    FakeHttpServer gone;
    gone.start();
    closedUrl = gone.baseUrl() + "/";
  }
  auto refused = send(get(closedUrl));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, NetErrorCode::cannotConnect);
}

TEST_F(HttpClientTest, RefusesBadUrlsAndHeadersWithoutSendingAnything) {
  const std::string base = server.baseUrl();
  const std::string badUrls[] = {
      "",
      "/relative/path",
      "ftp://127.0.0.1/file",
      "ws://127.0.0.1/socket",
      "file:///etc/passwd",
      "mailto:someone@example.com",
      "http://",
      "http:///no-host",
      "http:no-authority",
      "http://exa mple.com/",
      base + "/a b",
      " " + base + "/",
      base + "/\r\nX-Injected: 1",
      base + "/tab\there",
      base + "/caf\xc3\xa9",
      "http://user:secret@127.0.0.1/",
      "http://127.0.0.1:0/",
      "http://127.0.0.1:65536/",
      "http://127.0.0.1:99999999/",
      "http://[::1/",
      "http://ho%73t/",
      "http://[v1.fe]/",
      "http://bad..host/",
  };
  for (const auto& url : badUrls) {
    auto result = send(get(url));
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().code, NetErrorCode::invalidUrl) << url;
    EXPECT_EQ(result.error().message.find("secret"), std::string::npos);
  }

  const std::pair<std::string, std::string> badHeaders[] = {
      {"X-Value", "a\r\nX-Injected: 1"}, {"X-Value", "a\nb"}, {"Bad Name", "v"}, {"", "v"}, {"X:Colon", "v"},
      {"X-Nul", std::string("a\0b", 3)},
  };
  for (const auto& header : badHeaders) {
    HttpRequest request = get(base + "/");
    request.headers = {header};
    auto result = send(request);
    ASSERT_FALSE(result) << header.first;
    EXPECT_EQ(result.error().code, NetErrorCode::invalidUrl);
  }
  HttpRequest badMethod = get(base + "/");
  badMethod.method = "GET /other HTTP/1.1\r\n";
  EXPECT_FALSE(send(badMethod));

  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(server.connectionsAccepted(), 0u);
}

TEST_F(HttpClientTest, AcceptsUrlFormsThePlatformAccepts) {
  server.route("GET", "/**", Reply{.body = "ok"});
  const std::string port = std::to_string(server.port());
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP://127.0.0.1:" + port + "/Up", "/Up"},
      {"http://127.0.0.1:" + port, "/"},
      {"http://127.0.0.1:" + port + "?q=1", "/?q=1"},
      {"http://127.0.0.1:" + port + "/p%20q/?x=%26&y", "/p%20q/?x=%26&y"},
      {"http://localhost:" + port + "/named", "/named"},
  };
  for (const auto& [url, target] : cases) {
    server.clearRequests();
    auto result = send(get(url));
    ASSERT_TRUE(result) << url << ": " << result.error().message;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, target);
  }
}

TEST(HttpBlocking, SendsOneRequestOnItsOwnContext) {
  FakeHttpServer server;
  server.route("GET", "/v1/me", Reply{.body = "me"});
  server.start();
  auto result = sendBlocking(get(server.baseUrl() + "/v1/me"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->body, "me");
  EXPECT_FALSE(sendBlocking(get("gopher://127.0.0.1/")));
}

class HttpsTest : public ::testing::Test {
 protected:
  HttpResult sendWith(const HttpClientOptions& options, const std::string& url) {
    HttpClient client(io.get_executor(), options);
    return runCoroutine(io, client.send(get(url)));
  }
  TempDir dir;
  asio::io_context io;
};

TEST_F(HttpsTest, TrustsTheGivenCaAndReusesTheConnection) {
  auto certs = TestCertificates::make(dir.str());
  FakeHttpServer server(FakeHttpServer::Options{.tls = true, .certificates = certs});
  server.route("GET", "/secure", Reply{.body = "sealed"});
  server.start();
  ASSERT_TRUE(server.baseUrl().starts_with("https://"));

  HttpClient client(io.get_executor(), HttpClientOptions{.extraCaFile = certs.caPemFile});
  for (const std::string host : {"127.0.0.1", "127.0.0.1", "localhost"}) {
    auto result = runCoroutine(
        io, client.send(get("https://" + host + ":" + std::to_string(server.port()) + "/secure")));
    ASSERT_TRUE(result) << host << ": " << result.error().message;
    EXPECT_EQ(result->body, "sealed");
  }
  // Server name indication goes out for names, never for address literals.
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].tlsServerName, "");
  EXPECT_EQ(seen[2].tlsServerName, "localhost");
  // 127.0.0.1 and localhost are different hosts for the pool.
  EXPECT_EQ(client.connectionsOpened(), 2u);
  EXPECT_EQ(server.connectionsAccepted(), 2u);
}

TEST_F(HttpsTest, RefusesAnUnknownCa) {
  auto certs = TestCertificates::make(dir.str());
  auto other = TestCertificates::make(dir.str());
  FakeHttpServer server(FakeHttpServer::Options{.tls = true, .certificates = certs});
  server.route("GET", "/secure", Reply{.body = "sealed"});
  server.start();
  for (const std::string& ca : {std::string(), other.caPemFile}) {
    auto result = sendWith(HttpClientOptions{.extraCaFile = ca}, server.baseUrl() + "/secure");
    ASSERT_FALSE(result) << ca;
    EXPECT_EQ(result.error().code, NetErrorCode::tlsFailure);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsTest, RefusesACertificateForAnotherHost) {
  auto certs = TestCertificates::make(dir.str(), {"otherhost"}, {});
  FakeHttpServer server(FakeHttpServer::Options{.tls = true, .certificates = certs});
  server.route("GET", "/secure", Reply{.body = "sealed"});
  server.start();
  const std::string port = std::to_string(server.port());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto result = sendWith(HttpClientOptions{.extraCaFile = certs.caPemFile},
                           "https://" + host + ":" + port + "/secure");
    ASSERT_FALSE(result) << host;
    EXPECT_EQ(result.error().code, NetErrorCode::tlsFailure) << result.error().message;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsTest, PlainHttpToATlsServerFails) {
  auto certs = TestCertificates::make(dir.str());
  FakeHttpServer server(FakeHttpServer::Options{.tls = true, .certificates = certs});
  server.start();
  HttpRequest request = get("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  request.timeout = std::chrono::seconds(5);
  HttpClient client(io.get_executor());
  auto result = runCoroutine(io, client.send(request));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().code, NetErrorCode::timedOut);
}

// A pinned request trusts the pin alone (no authority, whatever name the certificate carries), shows our
// certificate, and shares no connection with a request of another trust, in either direction.
TEST_F(HttpsTest, PinnedRequestsTrustOnlyTheirPinAndShareNoConnection) {
  auto certs = TestCertificates::make(dir.str());
  FakeHttpServer server(
      FakeHttpServer::Options{.tls = true, .certificates = certs, .requestClientCertificate = true});
  server.route("GET", "/secure", Reply{.body = "sealed"});
  server.start();
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/secure";
  static const TestIdentity ours = TestIdentity::make("client");
  static const TestIdentity stranger = TestIdentity::make("stranger");
  auto pinnedGet = [](const std::string& to, std::optional<PinnedCertificate> pin) {
    auto context = PinnedTlsContext::make(TlsClientIdentity{ours.certPem, ours.keyPem},
                                          pin.value_or(PinnedCertificate{}));
    HttpRequest request = get(to);
    request.pinnedTls = std::make_shared<PinnedTlsContext>(std::move(*context));
    return request;
  };
  HttpClient client(io.get_executor(), HttpClientOptions{.extraCaFile = certs.caPemFile});
  ASSERT_TRUE(runCoroutine(io, client.send(get(url))));  // a trusted connection now waits in the pool

  struct Refused {
    const char* what;
    HttpRequest request;
    NetErrorCode code;
  };
  for (Refused& c : std::vector<Refused>{
           {"another certificate", pinnedGet(url, PinnedCertificate::fromPemOrDer(stranger.certPem)),
            NetErrorCode::tlsFailure},
           {"a pin of nothing", pinnedGet(url, std::nullopt), NetErrorCode::tlsFailure},
           {"plain http",
            pinnedGet("http://127.0.0.1:" + std::to_string(server.port()) + "/secure",
                      PinnedCertificate::fromPemOrDer(certs.serverCertPem)),
            NetErrorCode::invalidUrl}}) {
    auto result = runCoroutine(io, client.send(std::move(c.request)));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().code, c.code) << c.what << ": " << result.error().message;
  }
  EXPECT_EQ(server.requests().size(), 1u);

  for (int i = 0; i < 2; ++i) {
    auto pinned =
        runCoroutine(io, client.send(pinnedGet(url, PinnedCertificate::fromPemOrDer(certs.serverCertPem))));
    ASSERT_TRUE(pinned) << pinned.error().message;
    EXPECT_EQ(pinned->body, "sealed");
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(seen[i].clientCertificateDer, std::string(ours.certDer.begin(), ours.certDer.end()));
    EXPECT_EQ(seen[i].tlsServerName, "");
    EXPECT_EQ(seen[i].header("Connection"), "close");
  }
  EXPECT_EQ(seen[0].clientCertificateDer, "");
  // One connection for the trusted request, one per pinned handshake, and the trusted one is still pooled.
  ASSERT_TRUE(runCoroutine(io, client.send(get(url))));
  EXPECT_EQ(client.connectionsOpened(), 5u);

  // A certificate that names another host passes on its pin, yet the connection is not lent to a request
  // that checks the name.
  auto elsewhere = TestCertificates::make(dir.str(), {"otherhost"}, {});
  FakeHttpServer named(
      FakeHttpServer::Options{.tls = true, .certificates = elsewhere, .requestClientCertificate = true});
  named.route("GET", "/secure", Reply{.body = "sealed"});
  named.start();
  const std::string namedUrl = "https://127.0.0.1:" + std::to_string(named.port()) + "/secure";
  HttpClient trusting(io.get_executor(), HttpClientOptions{.extraCaFile = elsewhere.caPemFile});
  auto pinned = runCoroutine(
      io, trusting.send(pinnedGet(namedUrl, PinnedCertificate::fromPemOrDer(elsewhere.serverCertPem))));
  ASSERT_TRUE(pinned) << pinned.error().message;
  auto byName = runCoroutine(io, trusting.send(get(namedUrl)));
  ASSERT_FALSE(byName);
  EXPECT_EQ(byName.error().code, NetErrorCode::tlsFailure);
}

TEST_F(HttpsTest, MissingExtraCaFileIsATlsFailure) {
  FakeHttpServer server;
  server.start();
  auto result = sendWith(HttpClientOptions{.extraCaFile = dir.str() + "/absent.pem"},
                         "https://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, NetErrorCode::tlsFailure);
}

}  // namespace
}  // namespace quarro::platform::net
