// HTTP/1.1 client over TLS with per-request time-outs and keep-alive, plus URL encoding helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace quarro::platform::net {

class PinnedTlsContext;

// Header fields in the order they were given or received; names compare case-insensitively.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http(s) URL
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds timeout{60'000};  // whole request: connect, send, receive
  // https only: instead of the system's authorities and the host name, the peer must present exactly the
  // context's pinned certificate, and the context's identity is presented. Such a request goes on a
  // connection of its own, closed after the reply, since no other request may share that trust.
  std::shared_ptr<PinnedTlsContext> pinnedTls;
};

struct HttpResponse {
  int status = 0;
  HeaderList headers;
  std::string body;

  // First header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

enum class NetErrorCode {
  invalidUrl,      // the URL was refused before anything was sent
  timedOut,        // the request's time-out ran out
  cancelled,       // the calling task was cancelled
  cannotFindHost,  // name resolution failed
  cannotConnect,   // TCP connect refused or unreachable
  tlsFailure,      // handshake failed, untrusted chain or wrong host name
  connectionLost,  // the peer closed or reset mid-exchange
  badResponse,     // the reply was not valid HTTP
  closed,          // WebSocket: the peer closed the connection
};

struct NetError {
  NetErrorCode code;
  std::string message;  // one line for logs; never holds header values or bodies
};

const char* toString(NetErrorCode code) noexcept;

using HttpResult = std::expected<HttpResponse, NetError>;

struct HttpClientOptions {
  // Extra PEM file of trusted CAs (tests); the system CAs are always trusted too.
  std::string extraCaFile;
  // Idle keep-alive connections kept per host.
  std::size_t maxIdlePerHost = 4;
  // Connections open to one host at a time, busy or idle (as browsers keep it); further requests wait
  // their turn in order. The watches' WebSockets come on top.
  std::size_t maxConnectionsPerHost = 6;
  // Largest response body read; a bigger one fails with badResponse.
  std::size_t maxResponseBytes = 64 * 1024 * 1024;
};

// Sends requests on an executor; connections are reused per scheme, host and port (a pinned request's
// never are), and at most maxConnectionsPerHost are open to one at a time (the time-out counts the wait
// for one).
// A request honours the Asio cancellation slot of the awaiting coroutine.
class HttpClient {
 public:
  explicit HttpClient(boost::asio::any_io_executor executor, HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // From a coroutine, pass a named request (std::move(request)), not a braced temporary: g++ 12
  // mis-moves an aggregate temporary that lives across a co_await.
  boost::asio::awaitable<HttpResult> send(HttpRequest request);

  // Connections opened so far (tests use it to see keep-alive reuse).
  std::uint64_t connectionsOpened() const noexcept;
  // The most requests that held a connection to one host at the same moment.
  std::size_t mostConnectionsPerHost() const noexcept;
  // Requests sent by any client of this process whose send has not returned yet (a harness that renders
  // once the network is quiet waits for none).
  static std::size_t requestsUnderWay() noexcept;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Runs one request to completion on a private io_context (for the command-line tool).
HttpResult sendBlocking(HttpRequest request, const HttpClientOptions& options = {});

// Percent-encodes a value as one path segment: only unreserved characters stay as they are,
// so "/", "?", "#" and "%" are always encoded, and "." or ".." become "%2E" / "%2E%2E".
std::string percentEncodePathSegment(std::string_view value);
// Percent-encodes a value for a query name or value (space as %20, "&", "=", "+" encoded).
std::string percentEncodeQueryComponent(std::string_view value);
// Decodes %XX escapes (and nothing else); nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view value);

}  // namespace quarro::platform::net
