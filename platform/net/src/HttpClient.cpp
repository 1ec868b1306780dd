// HTTP/1.1 client: checked URLs and headers, a whole-request time-out, keep-alive per host, and a bounded
// number of connections per host with the other requests queued in order behind them. A pinned request
// trusts only its own pinned context and gets a connection nothing else shares.
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "Deadline.hpp"
#include "Endpoint.hpp"
#include "Transport.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/net/PinnedTls.hpp"

namespace quarro::platform::net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Servers commonly drop idle connections after a minute; do not offer them older ones.
constexpr auto kMaxIdle = std::chrono::seconds(50);
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

struct Connection {
  std::shared_ptr<PinnedTlsContext> pinned;  // a pinned connection's context, which must outlive its stream
  std::variant<TcpSocket, TlsSocket> stream;
  beast::flat_buffer buffer;
  std::chrono::steady_clock::time_point idleSince{};

  TcpSocket& socket() {
    return std::visit(
        [](auto& s) -> TcpSocket& {
          if constexpr (std::is_same_v<std::decay_t<decltype(s)>, TcpSocket>) {
            return s;
          } else {
            return s.next_layer();
          }
        },
        stream);
  }

  // An idle connection the peer closed (or sent unasked bytes on) is not worth a request.
  bool stillUsable() {
    TcpSocket& s = socket();
    if (!s.is_open()) return false;
    boost::system::error_code ec, ignored;
    s.non_blocking(true, ignored);
    char byte = 0;
    std::size_t n = s.receive(asio::buffer(&byte, 1), TcpSocket::message_peek, ec);
    s.non_blocking(false, ignored);
    if (ec == asio::error::would_block) return true;
    // TLS may still have records in flight (session tickets); only a closed socket rules it out.
    bool tls = std::holds_alternative<TlsSocket>(stream);
    return tls && !ec && n > 0;
  }
};

bool isIdempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" ||
         method == "OPTIONS" || method == "TRACE";
}

bool isToken(std::string_view s) {
  return !s.empty() && checkHeader(s, "").has_value();
}

bool isReservedRequestHeader(std::string_view name) {
  auto eq = [&](std::string_view other) {
    return name.size() == other.size() && std::ranges::equal(name, other, [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  // The client owns framing: these follow from the URL and the body.
  return eq("Host") || eq("Content-Length") || eq("Transfer-Encoding");
}

std::expected<http::request<http::string_body>, NetError> buildRequest(const HttpRequest& in,
                                                                       const Endpoint& e) {
  if (!isToken(in.method))
    return std::unexpected(NetError{NetErrorCode::invalidUrl, "method is not a valid token"});
  http::request<http::string_body> req;
  req.method_string(in.method);
  req.target(e.target);
  req.version(11);
  req.set(http::field::host, e.hostHeader);
  for (const auto& [name, value] : in.headers) {
    if (auto ok = checkHeader(name, value); !ok) return std::unexpected(ok.error());
    if (isReservedRequestHeader(name)) continue;
    req.insert(name, value);
  }
  req.body() = in.body;
  if (!in.body.empty() || in.method == "POST" || in.method == "PUT" || in.method == "PATCH")
    req.content_length(in.body.size());
  if (in.pinnedTls) req.keep_alive(false);  // its connection ends with the reply
  return req;
}

HttpResponse toResponse(http::response<http::string_body>&& res) {
  HttpResponse out;
  out.status = static_cast<int>(res.result_int());
  for (const auto& field : res)
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  out.body = std::move(res.body());
  return out;
}

// Keeps the client alive while the task runs, and turns a stray exception into an error value.
asio::awaitable<HttpResult> guarded(asio::awaitable<HttpResult> task, std::shared_ptr<void> keepAlive) {
  try {
    co_return co_await std::move(task);
  } catch (const std::exception& e) {
    co_return std::unexpected(NetError{NetErrorCode::cancelled, std::string("request ended: ") + e.what()});
  }
  (void)keepAlive;
}

}  // namespace

// A request waiting for one of its host's connections.
struct SlotWaiter {
  explicit SlotWaiter(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;  // cancelled when a connection is handed over, or by the caller
  bool granted = false;
};

// The connections of one host: how many requests hold one, and who waits.
struct HostSlots {
  std::size_t held = 0;
  std::deque<std::shared_ptr<SlotWaiter>> waiting;
  std::size_t handedOver = 0;  // granted, not yet resumed: each will take an idle connection
};

struct HttpClient::Impl {
  asio::strand<asio::any_io_executor> strand;
  HttpClientOptions options;
  std::map<std::string, HostSlots> slots;  // touched on the strand only
  std::atomic<std::size_t> mostHeld{0};
  // Made on first https use: loading the system CAs costs milliseconds that plain http need not pay.
  std::optional<std::expected<std::shared_ptr<asio::ssl::context>, NetError>> tls;
  std::atomic<std::uint64_t> opened{0};
  std::map<std::string, std::deque<std::unique_ptr<Connection>>> idle;  // touched on the strand only

  Impl(asio::any_io_executor executor, HttpClientOptions opts)
      : strand(asio::make_strand(executor)), options(std::move(opts)) {}

  std::unique_ptr<Connection> takeIdle(const std::string& key) {
    auto it = idle.find(key);
    if (it == idle.end()) return nullptr;
    auto now = std::chrono::steady_clock::now();
    while (!it->second.empty()) {
      auto conn = std::move(it->second.back());
      it->second.pop_back();
      if (now - conn->idleSince < kMaxIdle && conn->stillUsable()) return conn;
    }
    return nullptr;
  }

  void putIdle(const std::string& key, std::unique_ptr<Connection> conn) {
    auto& list = idle[key];
    conn->idleSince = std::chrono::steady_clock::now();
    list.push_back(std::move(conn));
    auto host = slots.find(key);
    const std::size_t keep = options.maxIdlePerHost + (host == slots.end() ? 0 : host->second.handedOver);
    while (list.size() > keep) list.pop_front();
  }

  // A held connection (busy or becoming idle) counts against the host until released. Idle ones come only
  // from released requests, so held plus idle never passes the bound.
  asio::awaitable<std::optional<NetError>> acquire(const std::string& key) {
    auto& host = slots[key];
    const std::size_t bound = std::max<std::size_t>(options.maxConnectionsPerHost, 1);
    if (host.held < bound && host.waiting.empty()) {
      ++host.held;
      noteHeld(host.held);
      co_return std::nullopt;
    }
    auto waiter = std::make_shared<SlotWaiter>(strand);
    host.waiting.push_back(waiter);
    (void)co_await waiter->wake.async_wait(kTuple);
    auto& still = slots[key];
    if (waiter->granted) {
      --still.handedOver;
      co_return std::nullopt;
    }
    std::erase(still.waiting, waiter);
    co_return exchangeError(asio::error::operation_aborted, "waiting for a connection");
  }

  void release(const std::string& key) {
    auto it = slots.find(key);
    if (it == slots.end()) return;
    auto& host = it->second;
    if (!host.waiting.empty()) {
      auto next = std::move(host.waiting.front());
      host.waiting.pop_front();
      next->granted = true;
      ++host.handedOver;
      next->wake.cancel();
      return;
    }
    if (--host.held == 0) slots.erase(it);
  }

  void noteHeld(std::size_t held) {
    auto most = mostHeld.load(std::memory_order_relaxed);
    while (held > most && !mostHeld.compare_exchange_weak(most, held, std::memory_order_relaxed)) {
    }
  }

  asio::awaitable<std::expected<std::unique_ptr<Connection>, NetError>> open(
      const Endpoint& e, std::shared_ptr<PinnedTlsContext> pinned) {
    auto socket = co_await connectTcp(strand, e);
    if (!socket) co_return std::unexpected(socket.error());
    opened.fetch_add(1, std::memory_order_relaxed);
    if (!e.tls) co_return std::make_unique<Connection>(Connection{nullptr, std::move(*socket), {}, {}});
    asio::ssl::context* context = pinned ? &pinned->native() : nullptr;
    if (!context) {
      if (!tls) tls = makeClientTlsContext(options);
      if (!*tls) co_return std::unexpected(tls->error());
      context = (*tls)->get();
    }
    const PeerCheck check = pinned ? PeerCheck::pinned : PeerCheck::hostName;
    auto conn = std::make_unique<Connection>(Connection{
        std::move(pinned),
        std::variant<TcpSocket, TlsSocket>(std::in_place_type<TlsSocket>, std::move(*socket), *context),
        {},
        {}});
    auto shaken = co_await handshakeTls(std::get<TlsSocket>(conn->stream), e, check);
    if (!shaken) co_return std::unexpected(shaken.error());
    co_return conn;
  }

  asio::awaitable<HttpResult> exchange(Endpoint e, http::request<http::string_body> req,
                                       std::shared_ptr<PinnedTlsContext> pinned) {
    if (auto refused = co_await acquire(e.poolKey)) co_return std::unexpected(std::move(*refused));
    // Released however the exchange ends; the strand runs the frame's end as it runs the rest.
    struct Held {
      Impl* impl;
      std::string key;
      ~Held() { impl->release(key); }
    } held{this, e.poolKey};
    const bool mayRetry = isIdempotent(req.method_string());
    const bool head = req.method() == http::verb::head;
    const bool shared = !pinned;  // a pinned connection serves its one request only
    for (int attempt = 0;; ++attempt) {
      auto conn = shared ? takeIdle(e.poolKey) : nullptr;
      const bool reused = conn != nullptr;
      if (!conn) {
        auto opened = co_await open(e, pinned);
        if (!opened) co_return std::unexpected(opened.error());
        conn = std::move(*opened);
      }
      // A pooled connection may have been closed by the server meanwhile; when nothing of the reply
      // came back, an idempotent request can safely go again on a fresh one.
      const bool retryable = reused && mayRetry && attempt == 0;

      boost::system::error_code wec;
      if (auto* plain = std::get_if<TcpSocket>(&conn->stream)) {
        std::tie(wec, std::ignore) = co_await http::async_write(*plain, req, kTuple);
      } else {
        std::tie(wec, std::ignore) =
            co_await http::async_write(std::get<TlsSocket>(conn->stream), req, kTuple);
      }
      if (wec) {
        if (retryable && wec != asio::error::operation_aborted) continue;
        co_return std::unexpected(exchangeError(wec, "sending the request"));
      }

      std::optional<http::response_parser<http::string_body>> parser;
      for (;;) {
        parser.emplace();
        parser->body_limit(options.maxResponseBytes);
        parser->header_limit(kMaxHeaderBytes);
        if (head) parser->skip(true);
        boost::system::error_code rec;
        if (auto* plain = std::get_if<TcpSocket>(&conn->stream)) {
          std::tie(rec, std::ignore) = co_await http::async_read(*plain, conn->buffer, *parser, kTuple);
        } else {
          std::tie(rec, std::ignore) =
              co_await http::async_read(std::get<TlsSocket>(conn->stream), conn->buffer, *parser, kTuple);
        }
        if (rec) {
          if (retryable && !parser->got_some() && conn->buffer.size() == 0 &&
              rec != asio::error::operation_aborted)
            break;
          co_return std::unexpected(exchangeError(rec, "reading the reply"));
        }
        const unsigned status = parser->get().result_int();
        if (status >= 100 && status < 200 && status != 101) continue;  // interim reply, the real one follows
        auto message = parser->release();
        if (shared && message.keep_alive() && req.keep_alive() && status != 101)
          putIdle(e.poolKey, std::move(conn));
        co_return toResponse(std::move(message));
      }
    }
  }

  asio::awaitable<HttpResult> run(HttpRequest request) {
    auto endpoint = parseEndpoint(request.url, EndpointKind::http);
    if (!endpoint) co_return std::unexpected(endpoint.error());
    if (request.pinnedTls) {
      if (!endpoint->tls)
        co_return std::unexpected(
            NetError{NetErrorCode::invalidUrl, "invalid URL: a pinned request must be https"});
      // Counted apart from the host's other connections, whose trust is not the pin's.
      endpoint->poolKey = "pinned+" + endpoint->poolKey;
    }
    auto built = buildRequest(request, *endpoint);
    if (!built) co_return std::unexpected(built.error());
    auto exchanging = exchange(std::move(*endpoint), std::move(*built), std::move(request.pinnedTls));
    co_return co_await withDeadline(std::move(exchanging), request.timeout);
  }
};

HttpClient::HttpClient(asio::any_io_executor executor, HttpClientOptions options)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(options))) {}

HttpClient::~HttpClient() = default;

namespace {

std::atomic<std::size_t> underWay{0};

// Counts a send from its start until it returns, is cancelled or its frame is destroyed.
struct UnderWay {
  UnderWay() { underWay.fetch_add(1, std::memory_order_relaxed); }
  ~UnderWay() { underWay.fetch_sub(1, std::memory_order_relaxed); }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;
};

}  // namespace

asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) {
  const UnderWay counted;
  // Built before spawning: the request moves into the task's own frame, and the strand runs it.
  std::shared_ptr<Impl> impl = impl_;
  auto task = guarded(impl->run(std::move(request)), impl);
  co_return co_await asio::co_spawn(impl->strand, std::move(task), asio::use_awaitable);
}

std::uint64_t HttpClient::connectionsOpened() const noexcept {
  return impl_->opened.load(std::memory_order_relaxed);
}

std::size_t HttpClient::mostConnectionsPerHost() const noexcept {
  return impl_->mostHeld.load(std::memory_order_relaxed);
}

std::size_t HttpClient::requestsUnderWay() noexcept {
  return underWay.load(std::memory_order_relaxed);
}

HttpResult sendBlocking(HttpRequest request, const HttpClientOptions& options) {
  asio::io_context context;
  HttpResult result = std::unexpected(NetError{NetErrorCode::cancelled, "not run"});
  {
    HttpClient client(context.get_executor(), options);
    asio::co_spawn(context, client.send(std::move(request)), [&](std::exception_ptr error, HttpResult r) {
      if (!error) result = std::move(r);
    });
    context.run();
  }
  return result;
}

}  // namespace quarro::platform::net
