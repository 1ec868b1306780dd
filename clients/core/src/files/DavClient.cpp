// DavClient's life cycle, TLS context and pin check, and the pool of connections with its watchdog.
#include "quarro/client/files/DavClient.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <fmt/format.h>
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <chrono>
#include <system_error>

#include "files/DavClientImpl.hpp"

namespace quarro::client::files {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Lends out up to kMaxConnections TLS connections and cuts those that stall. checkout reuses an
// idle connection or opens one, and checkin puts it back or closes it; in between it sits in
// active, where the watchdog thread inspects it about once a second. poolMutex guards the lists,
// the open count and the stop flag, while the exchange and the watchdog share per-connection state
// through atomics. During an exchange, awaitHead, headArrived and bodyDone mark its phases in that
// order, which decides the limits the watchdog applies. Times come from this monotonic clock, so
// wall clock changes do not disturb them.
std::int64_t davNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// A pin that does not read as a certificate pins nothing, so every handshake fails rather than the client.
platform::net::PinnedTlsContext makeTlsContext(const TDavConfig& config) {
  auto pin = platform::net::PinnedCertificate::fromPemOrDer(config.pinnedServerCertPEM);
  std::optional<platform::net::TlsClientIdentity> identity;
  if (!config.clientCertPEM.empty()) identity = {config.clientCertPEM, config.clientKeyPEM};
  auto context =
      platform::net::PinnedTlsContext::make(identity, pin.value_or(platform::net::PinnedCertificate{}));
  if (!context) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), context.error().message());
  }
  return std::move(*context);
}

// A pooled connection the server has closed (or written to unasked) is of no further use.
bool peerClosed(const DavClient::Impl::Conn& conn) {
  pollfd p{conn.fd.load(), POLLIN, 0};
  if (p.fd < 0) return true;
  // With a zero timeout poll does not block. Data, a hang-up and a failed poll all give a non-zero
  // result and rule the connection out.
  return ::poll(&p, 1, 0) != 0;
}

void closeConn(DavClient::Impl::Conn& conn) {
  // Cleared before the close, because the system may hand the same descriptor number to another
  // socket straight afterwards.
  conn.fd.store(-1);
  boost::system::error_code ignored;
  conn.socket.close(ignored);
}

}  // namespace

DavClient::Impl::Impl(TDavConfig cfg) : config(std::move(cfg)), tlsContext(makeTlsContext(config)) {
  watchdogThread = std::thread([this] { watchdog(); });
}

DavClient::Impl::~Impl() {
  {
    std::lock_guard lock(poolMutex);
    // Set under the mutex so the watchdog cannot check the flag, miss the notification and then
    // sleep on. The join comes before the idle connections are torn down.
    stopping = true;
  }
  watchdogWake.notify_all();
  if (watchdogThread.joinable()) watchdogThread.join();
  for (auto& conn : idle) closeConn(*conn);
  idle.clear();
}

void DavClient::Impl::setSocketTimeouts(Conn& conn, int seconds) {
  const int fd = conn.fd.load();
  if (fd < 0) return;
  timeval tv{};
  // A zero timeval means no timeout to the socket, so 0 or a negative value lets reads and writes
  // block without limit.
  tv.tv_sec = std::max(seconds, 0);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void DavClient::Impl::awaitHead(Conn& conn) {
  const int limit = std::max(conn.raisedTimeoutSeconds.load(), config.timeoutSeconds);
  conn.stamp();
  // A fixed deadline for the whole head, at least one second away. With a default of 30 and a
  // raised limit of 120, it falls 120000 ms from now; 0 means no deadline.
  conn.headDeadlineMs.store(davNowMs() + std::int64_t{std::max(limit, 1)} * 1000);
}

void DavClient::Impl::headArrived(Conn& conn) {
  conn.headDeadlineMs.store(0);
  conn.stamp();
  // The speed floor applies from here on, so the time the host spends preparing its answer does
  // not count as slow sending.
  conn.metered.store(true);
}

void DavClient::Impl::bodyDone(Conn& conn) {
  conn.metered.store(false);
  conn.headDeadlineMs.store(0);
}

std::string DavClient::Impl::failureText(const Conn& conn, const boost::system::error_code& ec) const {
  // When the watchdog cut the connection, ec describes only the broken socket, so its flags are
  // consulted first. Call this before restoreTimeout, or the late-head text names the default
  // limit.
  if (conn.tooSlow.load()) {
    return fmt::format("the host sent the reply slower than {} bytes per second for {} seconds",
                       config.minBytesPerSecond, config.slowWindowSeconds);
  }
  if (conn.lateHead.load()) {
    const int limit = std::max(conn.raisedTimeoutSeconds.load(), config.timeoutSeconds);
    return fmt::format("the host did not answer within {} seconds", limit);
  }
  return ec.message();
}

void DavClient::Impl::raiseTimeout(Conn& conn, int timeoutSeconds) {
  // A limit can only be lengthened here; an equal or shorter one changes nothing. The stored value
  // also stretches the watchdog's limits and the wait in checkout.
  if (timeoutSeconds <= config.timeoutSeconds) return;
  conn.raisedTimeoutSeconds.store(timeoutSeconds);
  setSocketTimeouts(conn, timeoutSeconds);
}

void DavClient::Impl::restoreTimeout(Conn& conn) {
  // The exchange clears the raised limit and tells whether there was one, sparing the socket calls
  // when nothing was raised.
  if (conn.raisedTimeoutSeconds.exchange(0) == 0) return;
  setSocketTimeouts(conn, config.timeoutSeconds);
}

DavClient::Impl::ConnPtr DavClient::Impl::connect(std::string& errorText) {
  auto conn = std::make_unique<Conn>(tlsContext.native(),
                                     DavSpeedFloor(config.minBytesPerSecond, config.slowWindowSeconds));
  boost::system::error_code ec;
  tcp::resolver resolver(conn->ioContext);
  const auto endpoints = resolver.resolve(config.host, std::to_string(config.port), ec);
  if (ec) {
    errorText = "resolve: " + ec.message();
    return nullptr;
  }
  // Connecting and the handshake share one deadline so an unanswering host cannot hold a slot forever.
  const auto limit = std::chrono::seconds(std::max(config.timeoutSeconds, 1));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Runs one asynchronous step on the connection's own context until it completes or the shared
  // deadline passes; an empty result means the deadline. The restart is needed because an earlier
  // run leaves the context stopped.
  auto runStep = [&](auto start) -> std::optional<boost::system::error_code> {
    std::optional<boost::system::error_code> outcome;
    conn->ioContext.restart();
    start(outcome);
    conn->ioContext.run_until(deadline);
    if (!outcome) {
      // The pending handler still refers to outcome. Closing the socket cancels the operation, and
      // the second run delivers that handler while outcome is alive.
      closeConn(*conn);
      conn->ioContext.restart();
      conn->ioContext.run();
      return std::nullopt;
    }
    return outcome;
  };
  auto connected = runStep([&](std::optional<boost::system::error_code>& outcome) {
    asio::async_connect(
        conn->socket, endpoints,
        [&outcome](const boost::system::error_code& e, const tcp::endpoint&) { outcome = e; });
  });
  if (!connected) {
    errorText = fmt::format("connect: no answer within {} seconds", limit.count());
    return nullptr;
  }
  if (*connected) {
    errorText = "connect: " + connected->message();
    return nullptr;
  }
  // Read only after connecting, since trying several endpoints can reopen the socket under another
  // descriptor. setSocketTimeouts needs it in place.
  conn->fd.store(conn->socket.native_handle());
  conn->socket.set_option(tcp::no_delay(true), ec);
  setSocketTimeouts(*conn, config.timeoutSeconds);
  // Gets only what connecting left over: with a limit of 10 seconds and 4 spent, 6 remain.
  auto shaken = runStep([&](std::optional<boost::system::error_code>& outcome) {
    conn->tlsStream.async_handshake(asio::ssl::stream_base::client,
                                    [&outcome](const boost::system::error_code& e) { outcome = e; });
  });
  if (!shaken) {
    errorText = fmt::format("handshake: no answer within {} seconds", limit.count());
    return nullptr;
  }
  if (*shaken) {
    errorText = "handshake: " + shaken->message();
    closeConn(*conn);
    return nullptr;
  }
  return conn;
}

// Returns a connection listed in active, or null with errorText set. Each one returned must go
// back through checkin, which frees its slot and drops the raw pointer from active.
DavClient::Impl::ConnPtr DavClient::Impl::checkout(std::string& errorText) {
  std::unique_lock lock(poolMutex);
  const std::int64_t waitStart = davNowMs();
  for (;;) {
    while (!idle.empty()) {
      // The most recently returned connection is tried first. A dead one gives up its slot and the
      // loop moves to the next.
      ConnPtr conn = std::move(idle.back());
      idle.pop_back();
      if (peerClosed(*conn)) {
        --openCount;
        closeConn(*conn);
        continue;
      }
      conn->reused = true;
      conn->stamp();
      active.push_back(conn.get());
      return conn;
    }
    if (openCount < kMaxConnections) {
      // The slot is claimed before unlocking, so threads connecting at the same time cannot exceed
      // the maximum. A failed connect gives it back and wakes one waiter.
      ++openCount;
      lock.unlock();
      ConnPtr conn = connect(errorText);
      lock.lock();
      if (conn) {
        conn->stamp();
        active.push_back(conn.get());
        return conn;
      }
      --openCount;
      lastPoolProgressMs = davNowMs();
      poolReady.notify_one();
      return nullptr;
    }
    // Waiting is bounded: it gives up only when no exchange has moved and nothing came back for as long
    // as the longest limit in force, which means the pool is stuck rather than busy.
    int limitSeconds = config.timeoutSeconds;
    std::int64_t lastMove = std::max(waitStart, lastPoolProgressMs);
    for (Conn* c : active) {
      limitSeconds = std::max(limitSeconds, c->raisedTimeoutSeconds.load());
      // The watchdog stamps a connection when it cuts it, so counting cut ones would keep
      // postponing the moment this wait gives up.
      if (!c->cut.load()) lastMove = std::max(lastMove, c->lastActivityMs.load());
    }
    // With a longest limit of 30 seconds this is 31000 ms, counted from the last movement and not
    // from the start of the wait.
    const std::int64_t limitMs = std::int64_t{std::max(limitSeconds, 1)} * 1000 + 1000;
    const std::int64_t now = davNowMs();
    if (now - lastMove >= limitMs) {
      errorText = fmt::format("no connection became free within {} seconds", limitMs / 1000);
      return nullptr;
    }
    poolReady.wait_for(lock, std::chrono::milliseconds(lastMove + limitMs - now));
  }
}

void DavClient::Impl::checkin(ConnPtr conn, bool keepAlive) {
  ConnPtr closing;
  {
    std::lock_guard lock(poolMutex);
    std::erase(active, conn.get());
    lastPoolProgressMs = davNowMs();
    if (keepAlive && !stopping) {
      conn->reused = false;
      idle.push_back(std::move(conn));
    } else {
      --openCount;
      conn->fd.store(-1);
      closing = std::move(conn);
    }
  }
  // Closed outside the lock so other threads need not wait for it. The connection has already left
  // active, so the watchdog cannot reach its descriptor.
  if (closing) {
    boost::system::error_code ignored;
    closing->socket.close(ignored);
  }
  poolReady.notify_one();
}

void DavClient::Impl::watchdog() {
  std::unique_lock lock(poolMutex);
  for (;;) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Early wake-ups go back to waiting for the same deadline; only the timeout or stopping ends
    // the loop. The mutex is released just while waiting, so connections in active cannot be
    // checked in during a pass.
    while (!stopping && watchdogWake.wait_until(lock, deadline) != std::cv_status::timeout) {
    }
    if (stopping) return;
    const std::int64_t now = davNowMs();
    for (Conn* conn : active) {
      const std::uint64_t bytes = conn->bytesIn.load(std::memory_order_relaxed);
      if (bytes != conn->seenBytes) {
        conn->seenBytes = bytes;
        conn->lastActivityMs.store(now);
      }
      const int limit = std::max(conn->raisedTimeoutSeconds.load(), config.timeoutSeconds);
      const std::int64_t headDeadline = conn->headDeadlineMs.load();
      bool shut = now - conn->lastActivityMs.load() >= std::int64_t{limit} * 1000;
      // Checked apart from silence: a host trickling out header bytes keeps its activity fresh but
      // still runs into this deadline.
      if (headDeadline != 0 && now >= headDeadline) {
        conn->lateHead.store(true);
        shut = true;
      }
      if (!conn->metered.load()) {
        conn->floor.pause();
      } else if (conn->floor.fellShort(now, bytes)) {
        conn->tooSlow.store(true);
        shut = true;
      }
      if (shut) {
        const int fd = conn->fd.load();
        // Shutdown wakes a thread blocked on the socket yet leaves the descriptor open for its
        // owner to close. The reason flags are set beforehand, so that thread finds them when its
        // read fails.
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        conn->cut.store(true);
        conn->lastActivityMs.store(now);
      }
    }
  }
}

DavClient::DavClient(TDavConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

DavClient::~DavClient() = default;

}  // namespace quarro::client::files
