// One RTSP exchange over a fresh TCP connection. Every wait runs in short slices of a private I/O context,
// so a cancelled session or a host that never closes cannot keep the session thread forever.
#include "quarro/client/net/transport/AsioRtspChannel.hpp"

#include <fmt/format.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <thread>

namespace quarro::client::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Far above any RTSP reply or encrypted frame; a host streaming more is not answering a request.
constexpr std::size_t kMaxReplyBytes = 1 << 20;

// Performs one request and reply: resolve, connect with retries until the port opens, write, then
// read until the host closes. Each asynchronous step starts one operation and lets runUntil() turn
// the context until the handler sets `done`; on cancel or timeout abandon() winds the operation
// up. The result code tells how far it got: 0 is a full reply, 1 a failure before the connection
// stood, 2 one in the write, 3 one in the read or an exception. The matching text is kept for
// lastError().
enum class Wait { done, cancelled, timedOut };

// Runs the context until `done` is set, the cancel flag rises or the deadline passes.
Wait runUntil(asio::io_context& io, const bool& done, Clock::time_point deadline,
              const std::atomic<bool>* cancel) {
  // A plain bool is enough because the handler runs inside run_one_for() on this same thread. It
  // is tested first, so a finished operation counts as done even if the cancel flag rose
  // meanwhile.
  while (!done) {
    if (cancel && cancel->load()) return Wait::cancelled;
    const auto now = Clock::now();
    if (now >= deadline) return Wait::timedOut;
    // The context stops when it runs out of work, as after an earlier operation; without the
    // restart run_one_for() would return at once and the loop would spin.
    if (io.stopped()) io.restart();
    // The slice bounds how late a raised cancel flag is noticed; with 20 ms left to the deadline
    // it shrinks to 20 ms.
    io.run_one_for(std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
  }
  return Wait::done;
}

// Aborts what is pending on the socket and lets the aborted handlers finish before locals go away.
void abandon(asio::io_context& io, tcp::socket& socket) {
  boost::system::error_code ignored;
  // Closing makes the pending operation complete with an error; run() then calls its handler,
  // which still writes to the caller's locals by reference.
  socket.close(ignored);
  io.restart();
  io.run();
}

std::string secondsText(std::chrono::milliseconds d) {
  return fmt::format("{:g}", d.count() / 1000.0);
}

}  // namespace

struct AsioRtspChannel::Impl {
  std::string host;
  std::uint16_t port = 0;
  // Not owned; null means no cancelling, and otherwise it must stay alive while a request runs.
  const std::atomic<bool>* cancelFlag = nullptr;
  LogSink log;
  Timing timing;
  std::string lastErrorText;

  int request(const Bytes& in, Bytes& out);
};

AsioRtspChannel::AsioRtspChannel(std::string host, std::uint16_t port, const std::atomic<bool>* cancelFlag,
                                 LogSink log)
    : AsioRtspChannel(std::move(host), port, cancelFlag, std::move(log), Timing{}) {}

AsioRtspChannel::AsioRtspChannel(std::string host, std::uint16_t port, const std::atomic<bool>* cancelFlag,
                                 LogSink log, Timing timing)
    : impl_(std::make_unique<Impl>(Impl{std::move(host), port, cancelFlag, std::move(log), timing, {}})) {}

AsioRtspChannel::~AsioRtspChannel() = default;

std::string AsioRtspChannel::lastError() const {
  return impl_->lastErrorText;
}

int AsioRtspChannel::request(const Bytes& in, Bytes& out) {
  try {
    return impl_->request(in, out);
  } catch (const std::exception& e) {
    impl_->lastErrorText = std::string("asio exception: ") + e.what();
    return 3;
  }
}

int AsioRtspChannel::Impl::request(const Bytes& in, Bytes& out) {
  lastErrorText.clear();
  out.clear();
  asio::io_context io;
  tcp::resolver resolver(io);
  boost::system::error_code ec;
  const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
  if (ec) {
    lastErrorText = "resolve: " + ec.message();
    return 1;
  }

  auto socket = std::make_unique<tcp::socket>(io);
  const auto portDeadline = Clock::now() + timing.portWait;
  for (;;) {
    if (cancelFlag && cancelFlag->load()) {
      lastErrorText = "cancelled";
      return 1;
    }
    bool done = false;
    boost::system::error_code connectError;
    asio::async_connect(*socket, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
      connectError = e;
      done = true;
    });
    // An attempt may take at least retryDelay even when the port deadline is nearer: with 100 ms
    // left and a delay of 250 ms it gets 250 ms.
    const Wait wait =
        runUntil(io, done, std::max(portDeadline, Clock::now() + timing.retryDelay), cancelFlag);
    if (wait != Wait::done) {
      abandon(io, *socket);
      if (wait == Wait::cancelled) {
        lastErrorText = "cancelled";
        return 1;
      }
      // Set after abandon(), because the aborted handler has just written its own error here.
      connectError = asio::error::timed_out;
    }
    if (!connectError) break;
    // A refused connection gets here early and is tried again; an attempt that timed out has
    // already passed the deadline.
    if (Clock::now() >= portDeadline) {
      lastErrorText =
          "RTSP port did not open within " + secondsText(timing.portWait) + " s: " + connectError.message();
      return 1;
    }
    std::this_thread::sleep_for(timing.retryDelay);
    socket = std::make_unique<tcp::socket>(io);
  }

  socket->set_option(tcp::no_delay(true), ec);  // best effort

  // One deadline covers the write and all reads together, so a host that trickles bytes cannot
  // extend it.
  const auto replyDeadline = Clock::now() + timing.replyTimeout;
  if (!in.empty()) {
    bool done = false;
    boost::system::error_code writeError;
    asio::async_write(*socket, asio::buffer(in), asio::transfer_all(),
                      [&](const boost::system::error_code& e, std::size_t) {
                        writeError = e;
                        done = true;
                      });
    const Wait wait = runUntil(io, done, replyDeadline, cancelFlag);
    if (wait != Wait::done) {
      abandon(io, *socket);
      lastErrorText = wait == Wait::cancelled ? "write: cancelled" : "write: timed out";
      return 2;
    }
    if (writeError) {
      lastErrorText = "write: " + writeError.message();
      return 2;
    }
  }

  std::array<std::uint8_t, 4096> piece{};
  for (;;) {
    bool done = false;
    boost::system::error_code readError;
    std::size_t got = 0;
    socket->async_read_some(asio::buffer(piece), [&](const boost::system::error_code& e, std::size_t n) {
      readError = e;
      got = n;
      done = true;
    });
    const Wait wait = runUntil(io, done, replyDeadline, cancelFlag);
    if (wait != Wait::done) {
      abandon(io, *socket);
      lastErrorText = wait == Wait::cancelled ? "read: cancelled"
                                              : "read: host kept the connection open past " +
                                                    secondsText(timing.replyTimeout) + " s";
      return 3;
    }
    // Bytes are kept before the error is looked at, so after a failed read `out` holds what had
    // come so far.
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    if (out.size() > kMaxReplyBytes) {
      abandon(io, *socket);
      lastErrorText = "read: reply larger than " + std::to_string(kMaxReplyBytes) + " bytes";
      return 3;
    }
    // The host's close marks the end of the reply; the text is not parsed for a length.
    if (readError == asio::error::eof) {
      socket->shutdown(tcp::socket::shutdown_both, ec);
      return 0;
    }
    if (readError) {
      lastErrorText = "read: " + readError.message();
      return 3;
    }
  }
}

}  // namespace quarro::client::net
