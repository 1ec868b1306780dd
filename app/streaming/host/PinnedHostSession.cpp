// Resolve, connect, handshake on the pinned context, one GET with "Connection: close", read the reply;
// the whole exchange shares the request's time-out.
#include "streaming/host/PinnedHostSession.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include "quarro/platform/net/PinnedTls.hpp"

namespace quarro::app {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using platform::net::HttpResult;
using platform::net::NetError;
using platform::net::NetErrorCode;
// With this token an operation hands back its error code as the first tuple element instead of
// throwing, which lets each step of the exchange turn its own failure into a matching
// NetErrorCode.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

std::unexpected<NetError> failure(NetErrorCode code, std::string message) {
  return std::unexpected(NetError{code, std::move(message)});
}

// Takes its arguments by value because the coroutine suspends many times and must own them
// throughout. It stops at the first step that fails and has no time limit of its own; send()
// supplies one.
asio::awaitable<HttpResult> exchange(platform::net::HttpRequest request, HostIdentity::TlsIdentity identity,
                                     platform::security::Bytes pinnedDer) {
  auto parsed = boost::urls::parse_uri(request.url);
  // The port must be written in the URL, since its text goes straight to the resolver and no
  // default is filled in.
  if (!parsed || parsed->scheme() != "https" || !parsed->has_port())
    co_return failure(NetErrorCode::invalidUrl, "not an https URL with a port");
  std::string host = parsed->host_address();
  // The resolver needs a bare IPv6 address, so "[::1]" becomes "::1" here. The Host header is
  // built from the URL itself and keeps the brackets.
  if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
  const std::string port(parsed->port());
  std::string target(parsed->encoded_target());
  if (target.empty()) target = "/";

  // Bytes that do not parse as a certificate do not end the exchange here: a default-constructed
  // pin goes into the context instead. The host client's test with such bytes expects a network
  // error and no request served.
  auto pin = platform::net::PinnedCertificate::fromDer(pinnedDer);
  auto context = platform::net::PinnedTlsContext::make(
      platform::net::TlsClientIdentity{std::move(identity.certificatePem), std::move(identity.privateKeyPem)},
      pin.value_or(platform::net::PinnedCertificate{}));
  if (!context) co_return failure(NetErrorCode::tlsFailure, "client identity: " + context.error().message());

  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  auto [resolveError, endpoints] = co_await resolver.async_resolve(host, port, tuple);
  if (resolveError) co_return failure(NetErrorCode::cannotFindHost, "resolve: " + resolveError.message());

  asio::ssl::stream<asio::ip::tcp::socket> stream(executor, context->native());
  // Tries the resolved endpoints in turn until one accepts, so a name with several addresses fails
  // only when none of them can be reached.
  auto [connectError, endpoint] = co_await asio::async_connect(stream.next_layer(), endpoints, tuple);
  (void)endpoint;
  if (connectError) co_return failure(NetErrorCode::cannotConnect, "connect: " + connectError.message());
  // Nothing of the request is written before the handshake succeeds, so when it fails the URL's
  // query has not been sent.
  auto [handshakeError] = co_await stream.async_handshake(asio::ssl::stream_base::client, tuple);
  if (handshakeError) co_return failure(NetErrorCode::tlsFailure, "handshake: " + handshakeError.message());

  http::request<http::empty_body> get{http::verb::get, target, 11};
  get.set(http::field::host, std::string(parsed->encoded_host_and_port()));
  get.set(http::field::connection, "close");
  auto [writeError, written] = co_await http::async_write(stream, get, tuple);
  (void)written;
  if (writeError) co_return failure(NetErrorCode::connectionLost, "send: " + writeError.message());

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // The limit is 16,777,216 bytes. A longer body makes the read fail, and the caller sees
  // connectionLost.
  parser.body_limit(16 * 1024 * 1024);
  auto [readError, read] = co_await http::async_read(stream, buffer, parser, tuple);
  (void)read;
  if (readError) co_return failure(NetErrorCode::connectionLost, "receive: " + readError.message());
  auto reply = parser.release();
  platform::net::HttpResponse response;
  // The status is passed on without being judged: a 404 with a body is a successful result here,
  // and the caller decides what it means.
  response.status = static_cast<int>(reply.result_int());
  for (const auto& field : reply) response.headers.emplace_back(field.name_string(), field.value());
  response.body = std::move(reply.body());
  co_return response;
}

}  // namespace

platform::dispatch::Async<HttpResult> PinnedHostSession::send(platform::net::HttpRequest request,
                                                              HostIdentity::TlsIdentity identity,
                                                              platform::security::Bytes pinnedDer) {
  using namespace asio::experimental::awaitable_operators;
  // Copied out first because the request is moved into exchange() below.
  const auto timeout = request.timeout;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  // Whichever side finishes first cancels the other. Network failures come back from exchange() as
  // values, not exceptions, so a refused connection ends the race at once instead of waiting for
  // the timer. Index 0 is the exchange, index 1 the timer.
  auto result = co_await (exchange(std::move(request), std::move(identity), std::move(pinnedDer)) ||
                          timer.async_wait(tuple));
  // Cancelling the caller cancels both sides, and the aborted timer may be the one that finishes
  // first. Checking this before the index keeps a cancelled request from being reported as timed
  // out.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    co_return failure(NetErrorCode::cancelled, "cancelled");
  if (result.index() == 1) co_return failure(NetErrorCode::timedOut, "no answer in time");
  co_return std::get<0>(std::move(result));
}

}  // namespace quarro::app
