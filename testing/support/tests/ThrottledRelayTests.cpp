// The slow-link relay against plain loopback peers: bytes pass whole and in order, the cap of each direction
// holds, a stall holds every byte until resumed, and a cut resets both sides.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "quarro/testing/ThrottledRelay.hpp"

namespace quarro::testing {
namespace {

using Direction = ThrottledRelay::Direction;

// Every blocking call on a test socket gives up after this long, so a broken relay fails instead of hanging.
void guard(int fd) {
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A loopback server socket on a port the kernel picks. The backlog completes connections before
// accept is called, so a test can connect and then accept on one thread. Accepted sockets belong
// to the caller, who closes them.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The receive timeout also bounds accept, so a connection that never comes ends in -1.
    guard(fd_);
  }
  ~Listener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  int accept() {
    const int fd = ::accept(fd_, nullptr, nullptr);
    if (fd >= 0) guard(fd);
    return fd;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  guard(fd);
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // send may take only part of the bytes, so the loop goes on from `at`. MSG_NOSIGNAL turns a
    // vanished peer into an error return instead of a SIGPIPE that would kill the test program.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until `count` bytes or the end of the stream.
std::string readBytes(int fd, std::size_t count) {
  std::string out;
  char buf[16384];
  while (out.size() < count) {
    // Asks for no more than is still missing, so later bytes stay in the socket for the next read.
    // A timeout ends the loop too and shows up as a short result.
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// What a read sees once the peer is gone: 0 for an orderly end, -1 with ECONNRESET for a reset.
struct Ending {
  ssize_t result;
  int error;
};
// A byte that still arrives gives 1, so a test expecting an end or a reset fails on it.
Ending readEnd(int fd) {
  char c;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  return {n, n < 0 ? errno : 0};
}

// Bytes that reveal loss or reordering. i * 131 alone would repeat every 256 bytes; adding i / 251
// shifts it, so byte 0 is 0 but byte 256 is 1.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

// Echoes one connection until its end, then closes it.
std::thread echoOne(Listener& listener) {
  // The thread holds a reference to the listener, so it must be joined before the listener goes
  // out of scope.
  return std::thread([&listener] {
    const int fd = listener.accept();
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      if (!sendAll(fd, std::string(buf, static_cast<std::size_t>(n)))) break;
    }
    ::close(fd);
  });
}

TEST(ThrottledRelay, PassesBytesWholeAndInOrderAndPassesTheEndOn) {
  Listener server;
  ThrottledRelay relay(server.port());
  std::thread echo = echoOne(server);
  const int client = connectTo(relay.port());
  // The odd 17 bytes keep the size from being a multiple of the 16 KiB buffers, so a partial last
  // chunk is covered.
  const std::string sent = pattern(3 * 1024 * 1024 + 17);
  // Writes on its own thread while this one reads. Sending everything first could fill the socket
  // buffers in both directions and leave both ends waiting.
  std::thread writer([&] { EXPECT_TRUE(sendAll(client, sent)); });
  EXPECT_EQ(readBytes(client, sent.size()), sent);
  writer.join();
  ::shutdown(client, SHUT_WR);
  // The end travels the whole way: the shutdown passes through the relay to the echo, which closes
  // its socket, and that end comes back.
  EXPECT_EQ(readEnd(client).result, 0) << "the server's end reaches the client";
  echo.join();
  ::close(client);
  EXPECT_EQ(relay.forwarded(Direction::up), sent.size());
  EXPECT_EQ(relay.forwarded(Direction::down), sent.size());
  EXPECT_EQ(relay.connectionsAccepted(), 1u);
}

// The cap is checked from below only: the relay may not be faster than its rate allows, while a busy machine
// may always make it slower.
TEST(ThrottledRelay, HoldsEachDirectionToItsRateSharedByItsConnections) {
  // One run of the test: the rates are in bytes per second, and `connections` share them.
  struct Case {
    const char* name;
    std::uint64_t up;
    std::uint64_t down;
    int connections;
  };
  // At 1 MiB/s, 384 KiB take 0.375 s on one connection and 0.75 s for two together.
  constexpr std::uint64_t kRate = 1024 * 1024;
  constexpr std::size_t kBytes = 384 * 1024;
  for (const Case& c :
       {Case{"up", kRate, ThrottledRelay::kUnlimited, 1}, Case{"down", ThrottledRelay::kUnlimited, kRate, 1},
        Case{"both, two connections", kRate, kRate, 2}}) {
    SCOPED_TRACE(c.name);
    Listener server;
    ThrottledRelay relay(server.port(), c.up, c.down);
    std::vector<std::thread> echoes;
    std::vector<int> clients;
    for (int i = 0; i < c.connections; ++i) {
      echoes.push_back(echoOne(server));
      clients.push_back(connectTo(relay.port()));
    }
    const std::string sent = pattern(kBytes);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> writers;
    for (int fd : clients) writers.emplace_back([fd, &sent] { EXPECT_TRUE(sendAll(fd, sent)); });
    for (int fd : clients) EXPECT_EQ(readBytes(fd, sent.size()), sent);
    // Taken once every client has all its bytes back, before the joins, so that thread cleanup
    // does not count.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& w : writers) w.join();
    // The echoes run until their connection ends, so the clients must close before the echoes are
    // joined.
    for (int fd : clients) ::close(fd);
    for (auto& e : echoes) e.join();
    // Each capped direction carried every connection's bytes; it may have started with one burst in hand.
    const double total = static_cast<double>(kBytes) * c.connections;
    // The burst is a twentieth of a second's worth, which lowers the bounds to 0.325 s and 0.7 s.
    // Were the rate given to each connection separately, two could finish in about 0.325 s and
    // miss the second bound.
    const double burst = static_cast<double>(kRate) / 20;
    EXPECT_GE(seconds, (total - burst) / static_cast<double>(kRate));
  }
}

TEST(ThrottledRelay, StallHoldsEveryByteUntilResumed) {
  Listener listener;
  ThrottledRelay relay(listener.port());
  const int client = connectTo(relay.port());
  const int server = listener.accept();
  // One byte goes through first, to show that the path works before the stall. It stays in the
  // upward count, hence the 1 in the sums below.
  ASSERT_TRUE(sendAll(client, "a"));
  ASSERT_EQ(readBytes(server, 1), "a");

  relay.stall();
  // Read after the stall, as the values that must not change until the relay resumes.
  const std::uint64_t up = relay.forwarded(Direction::up);
  const std::uint64_t down = relay.forwarded(Direction::down);
  ASSERT_TRUE(sendAll(client, "hello"));
  ASSERT_TRUE(sendAll(server, "world"));
  // Waits until the relay has taken the bytes in. Without this, unchanged counts could simply mean
  // that they had not arrived yet. The totals run from the relay's start: 1 + 5 up, and 5 down,
  // where nothing went before.
  ASSERT_TRUE(relay.waitReceived(Direction::up, 1 + 5));
  ASSERT_TRUE(relay.waitReceived(Direction::down, 5));
  // A connection made while stalled is accepted, and its bytes are held too.
  const int late = connectTo(relay.port());
  const int lateServer = listener.accept();
  ASSERT_TRUE(sendAll(late, "late"));
  // The count spans connections: the four bytes of the new one add to the six of the first.
  ASSERT_TRUE(relay.waitReceived(Direction::up, 1 + 5 + 4));
  EXPECT_EQ(relay.forwarded(Direction::up), up);
  EXPECT_EQ(relay.forwarded(Direction::down), down);
  // A zero timeout makes poll report what is readable right now. `late` is left out because
  // nothing is sent towards it.
  pollfd nothing[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {lateServer, POLLIN, 0}};
  EXPECT_EQ(::poll(nothing, 3, 0), 0) << "no byte got through";

  relay.resume();
  // Each text must come out at its own peer, so connections held together are not mixed up.
  EXPECT_EQ(readBytes(server, 5), "hello");
  EXPECT_EQ(readBytes(client, 5), "world");
  EXPECT_EQ(readBytes(lateServer, 4), "late");
  for (int fd : {client, server, late, lateServer}) ::close(fd);
}

TEST(ThrottledRelay, CutResetsBothSidesDropsWhatItHeldAndKeepsAccepting) {
  Listener listener;
  ThrottledRelay relay(listener.port(), 64 * 1024, 64 * 1024);
  const int client = connectTo(relay.port());
  const int server = listener.accept();
  ASSERT_TRUE(sendAll(client, "a"));
  ASSERT_EQ(readBytes(server, 1), "a");

  relay.stall();
  ASSERT_TRUE(sendAll(client, "lost"));
  // Makes sure the relay itself holds "lost" when the cut comes; otherwise the test might not
  // cover dropping held bytes.
  ASSERT_TRUE(relay.waitReceived(Direction::up, 1 + 4));
  // The cut must come before the resume, or the held bytes could still be delivered.
  relay.cut();
  relay.resume();
  for (int fd : {client, server}) {
    const Ending end = readEnd(fd);
    EXPECT_EQ(end.result, -1) << "a reset, not an orderly end nor held bytes";
    // Tells a real reset from the timeout of the guard, which also gives -1 but with another
    // error.
    EXPECT_EQ(end.error, ECONNRESET);
    ::close(fd);
  }

  // A new connection has to work on the same relay, and its count of 2 includes the one that was
  // cut.
  const int again = connectTo(relay.port());
  const int againServer = listener.accept();
  ASSERT_TRUE(sendAll(again, "b"));
  EXPECT_EQ(readBytes(againServer, 1), "b");
  EXPECT_EQ(relay.connectionsAccepted(), 2u);
  ::close(again);
  ::close(againServer);
}

TEST(ThrottledRelay, ResetsTheClientWhenTheServerIsDown) {
  std::uint16_t closedPort = 0;
  {
    // Lives only for this block: its destructor closes the socket, leaving a port number on which
    // nothing listens.
    Listener gone;
    closedPort = gone.port();
  }
  ThrottledRelay relay(closedPort);
  // Connecting still succeeds, because the relay itself is listening; the failure behind it shows
  // only in the read.
  const int client = connectTo(relay.port());
  EXPECT_EQ(readEnd(client).result, -1);
  ::close(client);
}

}  // namespace
}  // namespace quarro::testing
