// The RTSP channel over real loopback sockets: port waits, cancel, whole replies, resets and bounded reads.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "quarro/client/net/transport/AsioRtspChannel.hpp"

namespace {

using namespace quarro::client;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A loopback TCP port whose listening the test controls, with one scripted connection handler.
class Peer {
 public:
  // Port 0 lets the system pick a free port, and local_endpoint() reads back which one. The
  // acceptor is bound but not yet listening, so the port is reserved while connection attempts are
  // refused until serve() reaches listen().
  Peer() : acceptor_(io_) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    port_ = acceptor_.local_endpoint().port();
  }
  // The thread uses io_ and acceptor_, so it has to end before they are destroyed.
  ~Peer() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }

  // Starts listening (after `delay`) and runs `handler` on the first accepted connection.
  void serve(std::function<void(tcp::socket&)> handler, std::chrono::milliseconds delay = 0ms) {
    // The thread captures this, so a Peer has to stay in place while it runs.
    thread_ = std::thread([this, handler = std::move(handler), delay] {
      std::this_thread::sleep_for(delay);
      acceptor_.listen();
      tcp::socket socket(io_);
      // Blocks until one client connects. A test that calls serve() and never connects would hang
      // in join().
      acceptor_.accept(socket);
      // When the handler returns, the socket goes out of scope and closes, which is how the client
      // sees the end of the reply.
      handler(socket);
    });
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Reads what the client sent until it has `n` bytes.
std::string readExactly(tcp::socket& s, std::size_t n) {
  // asio::read returns only once the whole string is filled. It throws if the client closes
  // earlier, and on the peer's thread that would end the test program.
  std::string in(n, '\0');
  asio::read(s, asio::buffer(in));
  return in;
}

// The first timing value bounds the wait for the port (300ms gives the "within 0.3 s" message) and
// the third bounds reading the reply (200ms gives "past 0.2 s").
net::AsioRtspChannel channelTo(std::uint16_t port, const std::atomic<bool>* cancel = nullptr,
                               net::AsioRtspChannel::Timing timing = {1000ms, 20ms, 1000ms}) {
  return net::AsioRtspChannel("127.0.0.1", port, cancel, LogSink{}, timing);
}

TEST(AsioRtspChannel, WholeReplyIsReadUntilTheHostCloses) {
  Peer peer;
  const std::string reply(100000, 'r');    // many 4096-byte pieces
  const std::string request(200000, 'q');  // several 65536-byte sends
  std::string seen;
  peer.serve([&](tcp::socket& s) {
    // Takes the whole request before answering: closing a socket with unread input can reset the
    // connection and cost the client the end of the reply.
    seen = readExactly(s, request.size());
    asio::write(s, asio::buffer(reply));
  });
  auto channel = channelTo(peer.port());
  Bytes out;
  EXPECT_EQ(channel.request(Bytes(request.begin(), request.end()), out), 0);
  EXPECT_EQ(channel.lastError(), "");
  EXPECT_EQ(std::string(out.begin(), out.end()), reply);
  // The peer's thread writes seen, so it is joined before the comparison reads it.
  peer.join();
  EXPECT_EQ(seen, request);
}

TEST(AsioRtspChannel, EmptyRequestWritesNothingAndStillReadsTheReply) {
  Peer peer;
  // Starts at a value the test does not expect, so a handler that never stored its count cannot
  // pass as 0.
  std::size_t bytesFromClient = 99;
  peer.serve([&](tcp::socket& s) {
    asio::write(s, asio::buffer(std::string("hello")));
    // Ends only the sending direction. The client sees the end of the reply while the host can
    // still count what the client sends.
    s.shutdown(tcp::socket::shutdown_send);
    boost::system::error_code ec;
    std::string rest;
    bytesFromClient = asio::read(s, asio::dynamic_buffer(rest), ec);  // ends when the client closes
  });
  auto channel = channelTo(peer.port());
  Bytes out;
  EXPECT_EQ(channel.request({}, out), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
  peer.join();
  EXPECT_EQ(bytesFromClient, 0u);
}

TEST(AsioRtspChannel, PortThatOpensLateIsRetried) {
  Peer peer;
  peer.serve(
      [](tcp::socket& s) {
        // Consumes the one request byte so that the close after "late" is an ordinary one and not
        // a reset.
        readExactly(s, 1);
        asio::write(s, asio::buffer(std::string("late")));
      },
      300ms);
  auto channel = channelTo(peer.port(), nullptr, {2000ms, 20ms, 1000ms});
  Bytes out;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.request({'x'}, out), 0) << channel.lastError();
  // The bound is 250ms and not 300ms because the peer's delay starts running before the clock
  // does.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  EXPECT_EQ(std::string(out.begin(), out.end()), "late");
}

TEST(AsioRtspChannel, PortThatNeverOpensFailsAfterTheWait) {
  Peer peer;  // bound but never listening
  auto channel = channelTo(peer.port(), nullptr, {300ms, 20ms, 1000ms});
  Bytes out;
  EXPECT_EQ(channel.request({'x'}, out), 1);
  // rfind(text, 0) == 0 means "starts with". What follows the colon is not compared.
  EXPECT_EQ(channel.lastError().rfind("RTSP port did not open within 0.3 s: ", 0), 0u) << channel.lastError();
}

TEST(AsioRtspChannel, CancelledBeforeTheFirstAttempt) {
  std::atomic<bool> cancel{true};
  net::AsioRtspChannel channel("127.0.0.1", 1, &cancel, LogSink{});
  Bytes out;
  // Result 1 also stands for a port that did not open and for a failed resolve, so lastError() has
  // to tell them apart.
  EXPECT_EQ(channel.request({'x'}, out), 1);
  EXPECT_EQ(channel.lastError(), "cancelled");
}

TEST(AsioRtspChannel, CancelDuringThePortWait) {
  Peer peer;
  std::atomic<bool> cancel{false};
  auto channel = channelTo(peer.port(), &cancel, {5000ms, 20ms, 1000ms});
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  Bytes out;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.request({'x'}, out), 1);
  t.join();
  EXPECT_EQ(channel.lastError(), "cancelled");
  // The port wait alone would last 5 s, so ending within 1 s shows that the flag set after 100ms
  // cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST(AsioRtspChannel, ResetWhileReadingKeepsWhatArrived) {
  Peer peer;
  peer.serve([](tcp::socket& s) {
    asio::write(s, asio::buffer(std::string("partial")));
    std::this_thread::sleep_for(100ms);  // let the client take the bytes before the reset
    // Linger with a zero timeout makes close() send a reset instead of a normal end, so the
    // client's read fails where it would otherwise finish.
    s.set_option(asio::socket_base::linger(true, 0));
    s.close();
  });
  auto channel = channelTo(peer.port());
  Bytes out;
  // Result 3 is a failure while reading, unlike 1 before a connection exists, and the bytes
  // received so far stay in out.
  EXPECT_EQ(channel.request({'x'}, out), 3);
  EXPECT_EQ(channel.lastError().rfind("read: ", 0), 0u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "partial");
}

TEST(AsioRtspChannel, HostThatNeverClosesIsBoundedAndCancellable) {
  // The first pass ends through the 200ms read limit. The second sets that limit to 10 s and
  // cancels after 100ms, so only the flag can end it within the 2 s allowed.
  for (bool viaCancel : {false, true}) {
    Peer peer;
    std::atomic<bool> cancel{false};
    std::atomic<bool> release{false};
    peer.serve([&](tcp::socket& s) {
      asio::write(s, asio::buffer(std::string("RTSP/1.0 200 OK\r\n\r\n")));
      while (!release) std::this_thread::sleep_for(5ms);
    });
    auto channel = channelTo(peer.port(), &cancel, {1000ms, 20ms, viaCancel ? 10000ms : 200ms});
    std::thread t([&] {
      if (!viaCancel) return;
      std::this_thread::sleep_for(100ms);
      cancel = true;
    });
    Bytes out;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.request({'x'}, out), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    t.join();
    // Released only after request() has returned, so the host cannot have ended the reply itself.
    release = true;
    EXPECT_EQ(channel.lastError(),
              viaCancel ? "read: cancelled" : "read: host kept the connection open past 0.2 s");
    EXPECT_EQ(std::string(out.begin(), out.end()), "RTSP/1.0 200 OK\r\n\r\n");
  }
}

TEST(AsioRtspChannel, ReplyBeyondTheLimitIsAReadFailure) {
  Peer peer;
  std::atomic<bool> release{false};
  peer.serve([&](tcp::socket& s) {
    // 1048576 + 50000 bytes, well past the limit plus one 4096-byte piece.
    const std::string flood((1 << 20) + 50000, 'f');
    boost::system::error_code ec;
    asio::write(s, asio::buffer(flood), ec);  // the client may hang up before all of it is out
    while (!release) std::this_thread::sleep_for(5ms);
  });
  auto channel = channelTo(peer.port());
  Bytes out;
  EXPECT_EQ(channel.request({'x'}, out), 3);
  release = true;
  EXPECT_EQ(channel.lastError(), "read: reply larger than 1048576 bytes");
  EXPECT_GT(out.size(), std::size_t{1} << 20);
  // The reply may overshoot the limit by at most one piece: 1048576 + 4096 = 1052672 bytes.
  EXPECT_LE(out.size(), (std::size_t{1} << 20) + 4096);
}

TEST(AsioRtspChannel, UnresolvableHost) {
  // The .invalid top-level domain is reserved and has no hosts, so the lookup fails and no
  // connection is tried.
  net::AsioRtspChannel channel("no-such-host.invalid", 48010, nullptr, LogSink{});
  Bytes out;
  EXPECT_EQ(channel.request({'x'}, out), 1);
  EXPECT_EQ(channel.lastError().rfind("resolve: ", 0), 0u);
}

}  // namespace
