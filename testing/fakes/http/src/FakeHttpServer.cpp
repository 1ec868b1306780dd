// Scripted HTTP(S) + WebSocket server on 127.0.0.1 for tests: routes, delays, hangs and a request log.
#include "quarro/testing/FakeHttpServer.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "RoutePattern.hpp"

namespace quarro::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Errors come back as the first tuple element instead of being thrown, so the loops below treat a
// closed or broken connection as an ordinary value to test.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Order in the vector is priority: lookups walk it from the back.
struct Route {
  std::string method;  // "*" for any
  std::string pattern;
  Handler handler;
};

struct WebSocketRoute {
  std::string pattern;
  WebSocketScript script;
};

// One open WebSocket connection: frames waiting to go out, shared by the reader and the writer.
struct OutFrame {
  // A close travels through the same queue as data, which is what keeps it behind the frames
  // queued earlier. The code field is read for close frames only.
  enum class Kind { text, binary, close } kind = Kind::text;
  std::string data;
  std::uint16_t code = 1000;
};

// Carries no lock, because the reader, the writer and the posted pushes all run on the one server
// thread. It is held by shared_ptr since the reader, the writer and the session list each keep it.
struct WebSocketSession {
  std::string pattern;
  std::deque<OutFrame> outbox;
  // Used as a signal, not a clock: it is set never to expire, and cancel() ends the wait of a
  // writer that sleeps on it.
  asio::steady_timer wake;
  asio::steady_timer writerFinished;  // cancelled when the writer lets go of the stream
  bool closeWhenDrained = false;
  // Set by the reader when reading ends, or by the writer after a failed write or a queued close.
  // The writer sends nothing more once it sees it.
  bool done = false;
  // True from just before the writer is spawned until its last step, so the reader knows whether
  // there is still a writer to wait for.
  bool writing = false;
  explicit WebSocketSession(asio::any_io_executor ex)
      : wake(ex, asio::steady_timer::time_point::max()),
        writerFinished(ex, asio::steady_timer::time_point::max()) {}
  void enqueue(std::string frame) { enqueue(OutFrame{OutFrame::Kind::text, std::move(frame)}); }
  // Call on the server thread only. If the writer is in the middle of a write, the cancel finds no
  // wait to end, and the writer picks the frame up when it looks at the outbox again.
  void enqueue(OutFrame frame) {
    outbox.push_back(std::move(frame));
    wake.cancel();
  }
};

// A script that throws answers nothing rather than taking the server thread down.
std::vector<std::string> scriptedReplies(const WebSocketScript& script, const std::string& text) {
  if (!script.onText) return {};
  try {
    return script.onText(text);
  } catch (const std::exception&) {
    return {};
  }
}

RecordedRequest record(const http::request<http::string_body>& req, const std::string& serverName,
                       const std::string& clientCertificateDer) {
  RecordedRequest r;
  r.tlsServerName = serverName;
  r.clientCertificateDer = clientCertificateDer;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  // "/a/b?x=1" gives path "/a/b" and query "x=1". Without a "?", find returns npos, so substr
  // takes the whole target and the query stays empty.
  auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  for (const auto& field : req)
    r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = req.body();
  return r;
}

// Returns the certificate's DER bytes, or an empty string when the client gave none or encoding
// fails. The get1 call hands over a reference, so X509_free must run on each path that has a peer.
std::string peerCertificateDer(SSL* ssl) {
  X509* peer = SSL_get1_peer_certificate(ssl);
  if (!peer) return {};
  unsigned char* der = nullptr;
  // With a null output pointer OpenSSL allocates the buffer itself. The bytes are copied out
  // before OPENSSL_free releases it.
  const int size = i2d_X509(peer, &der);
  std::string out =
      size > 0 ? std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size)) : "";
  OPENSSL_free(der);
  X509_free(peer);
  return out;
}

bool hasHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) return true;
  }
  return false;
}

}  // namespace

// State falls into three groups: what the mutex guards, atomics that tests read without a lock,
// and what only the server thread touches while it runs. Calls from other threads reach the last
// group by posting to io.
struct FakeHttpServer::Impl {
  Options options;
  std::unique_ptr<asio::ssl::context> tls;

  // Not held across a co_await or while a handler or script runs, so those may call back into
  // route() or requests() without deadlock.
  mutable std::mutex mutex;  // guards routes, log and frames
  std::vector<Route> routes;
  std::vector<WebSocketRoute> webSocketRoutes;
  std::vector<RecordedRequest> log;
  std::vector<std::string> framesReceived;
  std::vector<std::uint16_t> closeCodesReceived;
  std::atomic<std::uint64_t> accepted{0};
  std::atomic<std::size_t> mostOpen{0};
  std::atomic<std::uint64_t> handshakes{0};
  std::atomic<std::size_t> hanging{0};

  // Touched on the server thread only.
  std::map<std::uint64_t, int> openSockets;  // id -> native handle, shut down on stop
  // Connections are keyed by a running number because the system reuses descriptor numbers once a
  // socket is closed.
  std::uint64_t nextSocketId = 0;
  std::vector<std::shared_ptr<WebSocketSession>> sessions;

  std::uint16_t port = 0;
  std::thread thread;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::io_context> io;  // kept last among what coroutines use: it goes first

  // A non-null tls is what serve() and baseUrl() later take as the sign of TLS mode. Missing
  // certificates throw here, at construction, not in start().
  explicit Impl(Options o) : options(std::move(o)) {
    if (!options.tls) return;
    if (!options.certificates) throw std::invalid_argument("FakeHttpServer: TLS needs certificates");
    tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    tls->use_certificate_chain(asio::buffer(options.certificates->serverCertPem));
    tls->use_private_key(asio::buffer(options.certificates->serverKeyPem), asio::ssl::context::pem);
    // On a server, verify_peer without fail_if_no_peer_cert sends the certificate request but lets
    // the handshake go on when the client has none.
    if (options.requestClientCertificate) {
      // Any certificate is taken, and none is fine too: the routes decide what it is worth.
      tls->set_verify_mode(asio::ssl::verify_peer);
      tls->set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
    }
  }

  std::optional<Handler> findHandler(const RecordedRequest& r) const {
    std::lock_guard lock(mutex);
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if ((it->method == "*" || it->method == r.method) && matchesRoutePattern(it->pattern, r.path))
        return it->handler;
    }
    return std::nullopt;
  }

  // Copies the whole route, so a connection keeps the script it opened with even if webSocket()
  // replaces it later.
  std::optional<WebSocketRoute> findWebSocketRoute(const std::string& path) const {
    std::lock_guard lock(mutex);
    for (auto it = webSocketRoutes.rbegin(); it != webSocketRoutes.rend(); ++it) {
      if (matchesRoutePattern(it->pattern, path)) return *it;
    }
    return std::nullopt;
  }

  void remember(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    log.push_back(r);
  }

  Reply replyFor(const RecordedRequest& r) const {
    auto handler = findHandler(r);
    if (!handler) return Reply{.status = 404};
    try {
      // Runs on the server thread: a handler that blocks holds up every connection. Reply::delay
      // or a gate waits without doing so.
      return (*handler)(r);
    } catch (const std::exception& e) {
      return Reply{.status = 500, .body = std::string("handler threw: ") + e.what()};
    }
  }

  // Keeps the socket's handle so stop() can cut the connection, and forgets it when the connection ends.
  struct OpenSocketGuard {
    Impl* impl;
    std::uint64_t id;
    // Runs on every way out of serve(), including when stop() destroys a coroutine that is still
    // suspended.
    ~OpenSocketGuard() { impl->openSockets.erase(id); }
  };

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(kTuple);
      if (ec) {
        // Closing the acceptor in shutDownAll() ends the loop here. Other accept errors concern a
        // single connection attempt, so the loop goes on.
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
        continue;
      }
      accepted.fetch_add(1);
      // Detached, so the next accept does not wait for this connection to finish.
      asio::co_spawn(io->get_executor(), serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    OpenSocketGuard guard{this, nextSocketId++};
    // The handle is taken before the socket is moved into a stream; a move keeps the same
    // descriptor, so the entry stays valid.
    openSockets[guard.id] = socket.native_handle();
    // The map already holds this connection. Only the server thread writes mostOpen, so a separate
    // load and store lose no update.
    if (openSockets.size() > mostOpen.load()) mostOpen = openSockets.size();
    if (!tls) {
      std::string noServerName;
      std::string noCertificate;
      co_await serveStream(std::move(socket), std::move(noServerName), std::move(noCertificate));
      co_return;
    }
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
    // A failed handshake still counts as an accepted connection, but not as a handshake, and
    // leaves no request in the log.
    if (ec) co_return;
    handshakes.fetch_add(1);
    // Null when the client sent no name. The text belongs to the TLS session, hence the copy into
    // a string.
    const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    std::string serverName = sni ? sni : "";
    std::string clientCertificate = peerCertificateDer(stream.native_handle());
    co_await serveStream(std::move(stream), std::move(serverName), std::move(clientCertificate));
  }

  // Serves one connection's requests strictly in turn: the next one is read only after the last
  // reply is written. The same code runs over plain TCP and TLS.
  template <class Stream>
  asio::awaitable<void> serveStream(Stream stream, std::string serverName, std::string clientCertificate) {
    // Lives outside the loop because a read may already take in bytes of the next request, which
    // the next round must find.
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      // 256 MiB for the body and 1 MiB for the header replace Beast's smaller defaults. Going over
      // either makes the read fail, which drops the connection with no reply and no log entry.
      parser.body_limit(256 * 1024 * 1024);
      parser.header_limit(1024 * 1024);
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple);
      if (ec) co_return;
      auto req = parser.release();
      // Per-request work stays in plain functions; the coroutine keeps only simple locals.
      RecordedRequest recorded = record(req, serverName, clientCertificate);
      std::optional<WebSocketRoute> webSocketRoute;
      // An upgrade request that matches no WebSocket route falls through to the ordinary routes,
      // and so to 404 if none fits.
      if (websocket::is_upgrade(req)) webSocketRoute = findWebSocketRoute(recorded.path);
      // Logged before any handler, delay or gate, so a test can see the request in requests()
      // while its reply is still held. Upgrades are logged too.
      remember(recorded);
      if (webSocketRoute) {
        // The stream is moved away here, so this loop must not touch it again.
        websocket::stream<Stream> ws(std::move(stream));
        co_await serveWebSocket(std::move(ws), std::move(req), std::move(*webSocketRoute));
        co_return;
      }
      Reply reply = replyFor(recorded);

      // The steps below apply in this order: delay, gate, hang, close, answer. A reply with a 50
      // ms delay and a gate thus counts as arrived only after the 50 ms. Waiting suspends this
      // connection alone.
      if (reply.delay.count() > 0) {
        asio::steady_timer timer(stream.get_executor(), reply.delay);
        co_await timer.async_wait(kTuple);
      }
      if (reply.gate) {
        // The gate is released from the test's thread; a look every millisecond costs nothing here.
        reply.gate->arrive();
        asio::steady_timer timer(stream.get_executor());
        while (!reply.gate->released()) {
          timer.expires_after(std::chrono::milliseconds(1));
          co_await timer.async_wait(kTuple);
        }
      }
      if (reply.hang) {
        // Counted until the server stops, which alone ends the wait.
        struct Hanging {
          std::atomic<std::size_t>& count;
          explicit Hanging(std::atomic<std::size_t>& c) : count(c) { ++count; }
          // stop() destroys the suspended coroutine, which runs this destructor and brings the
          // count back down.
          ~Hanging() { --count; }
        } counted{hanging};
        asio::steady_timer timer(stream.get_executor(), asio::steady_timer::time_point::max());
        co_await timer.async_wait(kTuple);
        co_return;
      }
      if (reply.closeWithoutReply) co_return;  // the socket closes as the coroutine ends

      http::response<http::string_body> res;
      res.version(11);
      res.result(static_cast<unsigned>(reply.status));
      // insert keeps repeated names, so a route can send several Set-Cookie headers; set would
      // leave only the last.
      for (const auto& [name, value] : reply.headers) res.insert(name, value);
      res.body() = std::move(reply.body);
      const bool keepAlive = req.keep_alive();
      // A length or transfer encoding given by the route is left as it is. HEAD gets no computed
      // length, since the body is not sent.
      if (!hasHeader(reply.headers, "Content-Length") && !hasHeader(reply.headers, "Transfer-Encoding") &&
          req.method() != http::verb::head)
        res.content_length(res.body().size());
      if (!keepAlive) res.set(http::field::connection, "close");
      http::serializer<false, http::string_body> serializer(res);
      // Splitting lets the write stop after the header. Body bytes after a HEAD answer would be
      // taken by the client as the start of the next reply.
      if (req.method() == http::verb::head) serializer.split(true);
      boost::system::error_code wec;
      if (req.method() == http::verb::head) {
        std::tie(wec, std::ignore) = co_await http::async_write_header(stream, serializer, kTuple);
      } else {
        std::tie(wec, std::ignore) = co_await http::async_write(stream, serializer, kTuple);
      }
      if (wec || !keepAlive) co_return;
    }
  }

  // Acts as the connection's reader and spawns writeFrames as its writer. Beast allows one read
  // and one write at a time but not two writes, so whatever is to be sent goes through the outbox.
  template <class Ws>
  asio::awaitable<void> serveWebSocket(Ws ws, http::request<http::string_body> req, WebSocketRoute route) {
    auto session = std::make_shared<WebSocketSession>(ws.get_executor());
    session->pattern = route.pattern;
    // Registered before the handshake answer leaves, so a push right after the client connects lands.
    for (auto& frame : route.script.framesOnOpen)
      session->outbox.push_back(OutFrame{OutFrame::Kind::text, frame});
    session->closeWhenDrained = route.script.closeAfterFrames;
    sessions.push_back(session);

    auto [ec] = co_await ws.async_accept(req, kTuple);
    if (!ec) {
      // Set before the spawn, so the reader cannot mistake a writer that has not started yet for
      // one that has finished.
      session->writing = true;
      asio::co_spawn(ws.get_executor(), writeFrames(ws, session), asio::detached);
      beast::flat_buffer buffer;
      for (;;) {
        // async_read appends to the buffer, so without this each message would be recorded with
        // the earlier ones in front of it.
        buffer.clear();
        auto [rec, n] = co_await ws.async_read(buffer, kTuple);
        // Reported only when a close frame was received; a client that just drops the connection
        // adds no code.
        if (rec == websocket::error::closed) {
          std::lock_guard lock(mutex);
          closeCodesReceived.push_back(static_cast<std::uint16_t>(ws.reason().code));
        }
        if (rec) break;
        std::string text = beast::buffers_to_string(buffer.data());
        {
          std::lock_guard lock(mutex);
          framesReceived.push_back(text);
        }
        for (auto& reply : scriptedReplies(route.script, text)) session->enqueue(std::move(reply));
      }
      // The flag comes before the cancel, so the writer finds it set when it wakes.
      session->done = true;
      session->wake.cancel();
      // The writer borrows the stream: wait until it has let go.
      if (session->writing) co_await session->writerFinished.async_wait(kTuple);
    }
    std::erase(sessions, session);
  }

  // Drains the outbox, then sleeps on wake until more arrives or the session is done. It holds the
  // stream by reference, so it must not touch it after clearing writing.
  template <class Ws>
  asio::awaitable<void> writeFrames(Ws& ws, std::shared_ptr<WebSocketSession> session) {
    while (!session->done) {
      while (!session->outbox.empty() && !session->done) {
        // Moved into a local because the bytes must stay put until the write completes, while new
        // frames may be queued in the meantime.
        OutFrame frame = std::move(session->outbox.front());
        session->outbox.pop_front();
        if (frame.kind == OutFrame::Kind::close) {
          co_await ws.async_close(websocket::close_reason(frame.code), kTuple);
          // Frames behind a close are not sent: with A, close 4000, B queued, A goes out, then the
          // close, and B is dropped.
          session->done = true;
          break;
        }
        ws.text(frame.kind == OutFrame::Kind::text);
        auto [ec, n] = co_await ws.async_write(asio::buffer(frame.data), kTuple);
        if (ec) session->done = true;
      }
      // Reached only once the outbox is empty, so two opening frames are both sent before the
      // close with code 1000.
      if (session->closeWhenDrained && !session->done) {
        session->closeWhenDrained = false;
        co_await ws.async_close(websocket::close_code::normal, kTuple);
        break;
      }
      if (session->done) break;
      session->wake.expires_at(asio::steady_timer::time_point::max());
      // There is no suspension between finding the outbox empty and this wait, so no enqueue can
      // slip in unnoticed.
      co_await session->wake.async_wait(kTuple);
    }
    // Cleared before the cancel: a reader already waiting is woken, and one that comes later sees
    // false and does not wait.
    session->writing = false;
    session->writerFinished.cancel();
  }

  // On the server thread: cut every connection so clients see it end, then let the loop stop.
  void shutDownAll() {
    boost::system::error_code ignored;
    if (acceptor) acceptor->close(ignored);
    // shutdown, not close: the descriptors still belong to the socket objects, which close them
    // when destroyed.
    for (auto& [id, handle] : openSockets) ::shutdown(handle, SHUT_RDWR);
    // Makes run() return without waiting for suspended coroutines; stop() destroys those
    // afterwards.
    io->stop();
  }
};

FakeHttpServer::FakeHttpServer() : FakeHttpServer(Options{}) {}
FakeHttpServer::FakeHttpServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FakeHttpServer::~FakeHttpServer() {
  // Needed before the members go: destroying a std::thread that is still joinable terminates the
  // process.
  stop();
}

void FakeHttpServer::start() {
  // A second call while running does nothing. After stop() the server can start again, with its
  // routes and log kept but usually on another port.
  if (impl_->io) return;
  impl_->io = std::make_unique<asio::io_context>(1);
  impl_->acceptor = std::make_unique<tcp::acceptor>(*impl_->io);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor->open(endpoint.protocol());
  impl_->acceptor->set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor->bind(endpoint);
  impl_->acceptor->listen();
  // Binding to port 0 lets the system choose, so the real port is read back here. The socket
  // already listens by now, so a client may connect as soon as start() returns.
  impl_->port = impl_->acceptor->local_endpoint().port();
  // Spawned before the thread starts, so run() finds work waiting; with none it would return at
  // once.
  asio::co_spawn(*impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([io = impl_->io.get()] { io->run(); });
}

void FakeHttpServer::stop() {
  if (!impl_->io) return;
  // Posted because the acceptor and openSockets belong to the server thread while it runs.
  asio::post(*impl_->io, [impl = impl_.get()] { impl->shutDownAll(); });
  // Must not be reached from a handler or script, since the server thread cannot join itself.
  // After the join, this thread alone touches the server-thread state.
  impl_->thread.join();
  // Suspended connections (hangs, open WebSockets) are destroyed with the loop, closing their sockets.
  impl_->sessions.clear();
  // The acceptor and the session timers refer to the io_context, so they are let go before it.
  impl_->acceptor.reset();
  impl_->io.reset();
  // Comes after io.reset(), because the coroutines destroyed there still erase their own entries
  // from this map.
  impl_->openSockets.clear();
}

std::uint16_t FakeHttpServer::port() const {
  // Zero before the first start; after stop() it keeps the last port.
  return impl_->port;
}

std::string FakeHttpServer::baseUrl() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeHttpServer::route(std::string method, std::string pattern, Reply reply) {
  // Each request gets its own copy of the reply, but the gate is a shared_ptr, so one release()
  // frees them all.
  route(std::move(method), std::move(pattern), Handler([reply](const RecordedRequest&) { return reply; }));
}

void FakeHttpServer::route(std::string method, std::string pattern, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Replacing removes the old entry and appends the new one, so a route added again also moves to
  // the front in priority.
  std::erase_if(impl_->routes, [&](const Route& r) { return r.method == method && r.pattern == pattern; });
  impl_->routes.push_back(Route{std::move(method), std::move(pattern), std::move(handler)});
}

void FakeHttpServer::webSocket(std::string pattern, WebSocketScript script) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->webSocketRoutes, [&](const WebSocketRoute& r) { return r.pattern == pattern; });
  impl_->webSocketRoutes.push_back(WebSocketRoute{std::move(pattern), std::move(script)});
}

void FakeHttpServer::push(const std::string& pattern, const std::string& frame) {
  if (!impl_->io) return;
  asio::post(*impl_->io, [impl = impl_.get(), pattern, frame] {
    for (auto& session : impl->sessions) {
      if (session->pattern == pattern) session->enqueue(frame);
    }
  });
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void FakeHttpServer::pushBinary(const std::string& pattern, const std::string& bytes) {
  if (!impl_->io) return;
  asio::post(*impl_->io, [impl = impl_.get(), pattern, bytes] {
    for (auto& session : impl->sessions) {
      if (session->pattern == pattern) session->enqueue(OutFrame{OutFrame::Kind::binary, bytes});
    }
  });
}

void FakeHttpServer::closeWebSockets(const std::string& pattern, std::uint16_t code) {
  if (!impl_->io) return;
  // Posted work runs in order, so a push() made earlier from the same thread is queued ahead of
  // this close.
  asio::post(*impl_->io, [impl = impl_.get(), pattern, code] {
    for (auto& session : impl->sessions) {
      if (session->pattern == pattern) session->enqueue(OutFrame{OutFrame::Kind::close, {}, code});
    }
  });
}

std::vector<std::uint16_t> FakeHttpServer::webSocketCloseCodes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closeCodesReceived;
}

std::vector<std::string> FakeHttpServer::webSocketFramesReceived() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->framesReceived;
}

std::size_t FakeHttpServer::mostOpenConnections() const {
  return impl_->mostOpen.load();
}

std::uint64_t FakeHttpServer::connectionsAccepted() const {
  return impl_->accepted.load();
}

std::uint64_t FakeHttpServer::tlsHandshakes() const {
  return impl_->handshakes.load();
}

std::size_t FakeHttpServer::hangingRequests() const {
  return impl_->hanging.load();
}

void FakeHttpServer::clearRequests() {
  // Empties requests and received frames only; close codes and the connection counters carry on.
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
  impl_->framesReceived.clear();
}

}  // namespace quarro::testing
