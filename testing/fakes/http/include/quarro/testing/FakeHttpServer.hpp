// Scripted HTTP(S) + WebSocket server on 127.0.0.1 for tests: routes, delays, hangs and a request log.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarro::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // raw path and query as sent
  std::string path;    // target without the query
  std::string query;   // after "?", raw
  Headers headers;     // in the order received
  std::string body;
  std::string tlsServerName;         // SNI the client sent; empty over plain TCP or without SNI
  std::string clientCertificateDer;  // the client's TLS certificate (DER) when asked for and given
  // First header of that name (case-insensitive), if any.
  std::optional<std::string> header(const std::string& name) const;
};

// Holds back the replies that carry it until the test releases it, so a test sees a request in flight for
// as long as it needs to, however slow the machine. Once released, replies that carry it go out at once.
class ReplyGate {
 public:
  void release() { released_ = true; }
  bool released() const { return released_; }
  // Requests that reached the gate so far, held or not.
  int arrived() const { return arrived_; }
  void arrive() { ++arrived_; }

 private:
  std::atomic<bool> released_{false};
  std::atomic<int> arrived_{0};
};

struct Reply {
  int status = 200;
  Headers headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering
  bool hang = false;                   // never answer (connection stays open)
  bool closeWithoutReply = false;      // drop the connection instead of answering
  std::shared_ptr<ReplyGate> gate;     // answer only once this is released
};

// A route answers with a function of the request; pattern matches the path exactly, or
// with "*" standing for one path segment, or a trailing "**" for any rest.
using Handler = std::function<Reply(const RecordedRequest&)>;

// A WebSocket route: called once per connection with a sink to push text frames; frames the
// client sends are recorded and handed to onText.
struct WebSocketScript {
  std::vector<std::string> framesOnOpen;
  std::function<std::vector<std::string>(const std::string&)> onText;  // replies to a client frame
  bool closeAfterFrames = false;
};

// A CA and a server certificate for 127.0.0.1 and "localhost", made at test time.
struct TestCertificates {
  std::string caPemFile;      // trust this in the client
  std::string serverCertPem;  // leaf signed by the CA
  std::string serverKeyPem;
  // Makes a fresh CA and a leaf for the given DNS names and IP addresses into directory dir.
  static TestCertificates make(const std::string& dir, std::vector<std::string> dnsNames = {"localhost"},
                               std::vector<std::string> ipAddresses = {"127.0.0.1"});
};

class FakeHttpServer {
 public:
  struct Options {
    bool tls = false;
    std::optional<TestCertificates> certificates;  // required when tls
    bool requestClientCertificate = false;         // ask TLS clients for a certificate and record it
  };
  FakeHttpServer();
  explicit FakeHttpServer(Options options);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Starts listening on 127.0.0.1, port 0, on a thread of its own.
  void start();
  void stop();
  std::uint16_t port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:PORT" or "https://..."

  // Routes may change at any time from any thread. The route added last that matches answers;
  // adding the same method and pattern again replaces it; method "*" matches every method.
  void route(std::string method, std::string pattern, Reply reply);
  void route(std::string method, std::string pattern, Handler handler);
  void webSocket(std::string pattern, WebSocketScript script);
  // Pushes a frame to every open WebSocket connection on that pattern.
  void push(const std::string& pattern, const std::string& frame);
  // Pushes a binary frame to every open WebSocket connection on that pattern.
  void pushBinary(const std::string& pattern, const std::string& bytes);
  // Closes every open WebSocket connection on that pattern with the code, after the frames queued before.
  void closeWebSockets(const std::string& pattern, std::uint16_t code);
  // The codes of the close frames clients sent, in the order received.
  std::vector<std::uint16_t> webSocketCloseCodes() const;

  std::vector<RecordedRequest> requests() const;
  std::vector<std::string> webSocketFramesReceived() const;
  std::uint64_t connectionsAccepted() const;
  // The most connections (WebSockets included) open at the same moment since start.
  std::size_t mostOpenConnections() const;
  // TLS handshakes completed so far (each new TLS connection makes one).
  std::uint64_t tlsHandshakes() const;
  // Requests held with no answer right now, by routes that hang.
  std::size_t hangingRequests() const;
  void clearRequests();

  // Unrouted requests get 404 with an empty body.
 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
