// WebSocket client over ws and wss carrying text frames; binary frames are skipped.
#include "quarro/platform/net/WebSocket.hpp"

#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "Deadline.hpp"
#include "Endpoint.hpp"
#include "Transport.hpp"

namespace quarro::platform::net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
constexpr auto kCloseWait = std::chrono::seconds(2);

using PlainWs = websocket::stream<TcpSocket>;
using SecureWs = websocket::stream<TlsSocket>;

bool isHandshakeHeader(std::string_view name) {
  auto eq = [&](std::string_view other) {
    return name.size() == other.size() && std::ranges::equal(name, other, [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  return eq("Host") || eq("Upgrade") || eq("Connection") || eq("Sec-WebSocket-Key") ||
         eq("Sec-WebSocket-Version") || eq("Content-Length") || eq("Transfer-Encoding");
}

NetError wsError(const boost::system::error_code& ec, std::string_view what) {
  if (ec == websocket::error::closed) return NetError{NetErrorCode::closed, "the peer closed the WebSocket"};
  return exchangeError(ec, what);
}

template <class Ws>
void configure(Ws& ws, const HeaderList& headers) {
  websocket::stream_base::timeout t{};
  t.handshake_timeout = websocket::stream_base::none();
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  ws.set_option(t);
  ws.read_message_max(kMaxMessageBytes);
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) {
      if (!isHandshakeHeader(name)) req.insert(name, value);
    }
  }));
}

}  // namespace

struct WebSocketTask::Impl {
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<asio::ssl::context> tls;  // outlives the stream that uses it
  std::variant<std::monostate, PlainWs, SecureWs> ws;
  beast::flat_buffer buffer;

  explicit Impl(asio::any_io_executor executor) : strand(asio::make_strand(executor)) {}

  // Each operation is written once for both stream kinds and dispatched on the one held.
  asio::awaitable<std::expected<void, NetError>> open(Endpoint e, HeaderList headers,
                                                      HttpClientOptions options) {
    auto socket = co_await connectTcp(strand, e);
    if (!socket) co_return std::unexpected(socket.error());
    if (!e.tls) {
      auto& s = ws.emplace<PlainWs>(std::move(*socket));
      co_return co_await upgrade(s, std::move(e), std::move(headers));
    }
    auto context = makeClientTlsContext(options);
    if (!context) co_return std::unexpected(context.error());
    tls = *context;
    auto& s = ws.emplace<SecureWs>(std::move(*socket), *tls);
    auto shaken = co_await handshakeTls(s.next_layer(), e);
    if (!shaken) co_return std::unexpected(shaken.error());
    co_return co_await upgrade(s, std::move(e), std::move(headers));
  }

  template <class S>
  static asio::awaitable<std::expected<void, NetError>> upgrade(S& s, Endpoint e, HeaderList headers) {
    configure(s, headers);
    auto [ec] = co_await s.async_handshake(e.hostHeader, e.target, kTuple);
    if (ec.category() == websocket::make_error_code(websocket::error::upgrade_declined).category())
      co_return std::unexpected(
          NetError{NetErrorCode::badResponse, "WebSocket handshake refused: " + ec.message()});
    if (ec) co_return std::unexpected(wsError(ec, "WebSocket handshake"));
    co_return std::expected<void, NetError>{};
  }

  asio::awaitable<std::expected<std::string, NetError>> receive() {
    if (auto* plain = std::get_if<PlainWs>(&ws)) co_return co_await receiveOn(*plain, buffer);
    co_return co_await receiveOn(std::get<SecureWs>(ws), buffer);
  }

  template <class S>
  static asio::awaitable<std::expected<std::string, NetError>> receiveOn(S& s, beast::flat_buffer& buffer) {
    for (;;) {
      buffer.clear();
      auto [ec, n] = co_await s.async_read(buffer, kTuple);
      if (ec) co_return std::unexpected(wsError(ec, "receiving"));
      if (s.got_text()) co_return beast::buffers_to_string(buffer.data());
    }
  }

  asio::awaitable<std::expected<void, NetError>> send(std::string text) {
    if (auto* plain = std::get_if<PlainWs>(&ws)) co_return co_await sendOn(*plain, std::move(text));
    co_return co_await sendOn(std::get<SecureWs>(ws), std::move(text));
  }

  template <class S>
  static asio::awaitable<std::expected<void, NetError>> sendOn(S& s, std::string text) {
    s.text(true);
    auto [ec, n] = co_await s.async_write(asio::buffer(text), kTuple);
    if (ec) co_return std::unexpected(wsError(ec, "sending"));
    co_return std::expected<void, NetError>{};
  }

  asio::awaitable<std::expected<void, NetError>> close(std::uint16_t code) {
    if (auto* plain = std::get_if<PlainWs>(&ws)) co_return co_await closeOn(*plain, code);
    co_return co_await closeOn(std::get<SecureWs>(ws), code);
  }

  template <class S>
  static asio::awaitable<std::expected<void, NetError>> closeOn(S& s, std::uint16_t code) {
    if (!s.is_open()) co_return std::expected<void, NetError>{};
    auto [ec] = co_await s.async_close(websocket::close_reason(code), kTuple);
    if (ec) co_return std::unexpected(wsError(ec, "closing"));
    co_return std::expected<void, NetError>{};
  }
};

namespace {

// Runs a step of the task on its strand, so that a multi-threaded executor never races the stream.
// The step is made before spawning, so that its arguments already live in its own frame.
template <class T>
asio::awaitable<T> guarded(asio::awaitable<T> step) {
  try {
    co_return co_await std::move(step);
  } catch (const std::exception& e) {
    co_return T(std::unexpected(NetError{NetErrorCode::cancelled, std::string("ended: ") + e.what()}));
  }
}

template <class T>
asio::awaitable<T> onStrand(asio::strand<asio::any_io_executor> strand, asio::awaitable<T> step) {
  auto task = guarded(std::move(step));
  co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

}  // namespace

WebSocketTask::WebSocketTask(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketTask::~WebSocketTask() = default;

asio::awaitable<std::expected<std::unique_ptr<WebSocketTask>, NetError>> WebSocketTask::connect(
    asio::any_io_executor executor, std::string url, HeaderList headers, std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  return connect(std::move(executor), std::move(url), std::move(headers), timeout, std::move(options));
}

asio::awaitable<std::expected<std::unique_ptr<WebSocketTask>, NetError>> WebSocketTask::connect(
    asio::any_io_executor executor, std::string url, HeaderList headers, std::chrono::milliseconds timeout,
    HttpClientOptions options) {
  using Result = std::expected<std::unique_ptr<WebSocketTask>, NetError>;
  auto endpoint = parseEndpoint(url, EndpointKind::webSocket);
  if (!endpoint) co_return std::unexpected(endpoint.error());
  for (const auto& [name, value] : headers) {
    if (auto ok = checkHeader(name, value); !ok) co_return std::unexpected(ok.error());
  }
  auto impl = std::make_unique<Impl>(executor);
  auto opening = impl->open(std::move(*endpoint), std::move(headers), std::move(options));
  auto bounded = withDeadline(std::move(opening), timeout);
  auto opened = co_await onStrand(impl->strand, std::move(bounded));
  if (!opened) co_return std::unexpected(opened.error());
  co_return Result(std::unique_ptr<WebSocketTask>(new WebSocketTask(std::move(impl))));
}

asio::awaitable<std::expected<std::string, NetError>> WebSocketTask::receive() {
  auto step = impl_->receive();
  co_return co_await onStrand(impl_->strand, std::move(step));
}

asio::awaitable<std::expected<void, NetError>> WebSocketTask::send(std::string text) {
  auto step = impl_->send(std::move(text));
  co_return co_await onStrand(impl_->strand, std::move(step));
}

asio::awaitable<void> WebSocketTask::close(std::uint16_t code) {
  auto step = impl_->close(code);
  auto bounded = withDeadline(std::move(step), kCloseWait);
  co_await onStrand(impl_->strand, std::move(bounded));
}

}  // namespace quarro::platform::net
