// The ENet control transport against loopback peers: connect, time-outs, cancel, timers, library sharing, a
// host that goes silent, and one thread at a time inside ENet while the loop and a sender both work.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstdlib>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <mutex>
#include <thread>

#include "quarro/client/crypto/Digest.hpp"
#include "quarro/client/net/transport/EnetControlTransport.hpp"
#include "quarro/testing/FakeControlHost.hpp"

namespace {

using namespace quarro::client;
using namespace std::chrono_literals;
using quarro::testing::FakeControlHost;

struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  LogSink sink() {
    return [this](const std::string& l) {
      std::lock_guard lock(mutex);
      lines.push_back(l);
    };
  }
  int count(const std::string& line) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
};

// A UDP port that exists but never answers.
struct SilentPort {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::uint16_t port() const { return socket.local_endpoint().port(); }
};

// ENet's allocations seen from the threads of one transport: its loop and the test's senders mark themselves.
// ENet allocates inside every call that queues or takes a packet, so two of those threads allocating at once
// are two threads inside the library at once, which it does not survive. Each allocation lingers a little so
// that an overlap, when the transport allows one, is all but certain to show.
namespace enetcalls {
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};
thread_local bool ours = false;

void* allocate(std::size_t size) {
  if (ours) {
    if (inside.fetch_add(1) > 0) ++overlaps;
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    --inside;
  }
  return std::malloc(size);
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    ENetCallbacks callbacks{};
    callbacks.malloc = allocate;
    callbacks.free = std::free;
    // The library counts nothing on this system: the extra initialisation is never undone.
    ASSERT_EQ(enet_initialize_with_callbacks(ENET_VERSION, &callbacks), 0);
  });
}
}  // namespace enetcalls

bool waitUntil(const std::function<bool()>& f, std::chrono::milliseconds timeout = 3s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!f()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(EnetControlTransport, NoAnswerTimesOutAndSendFails) {
  SilentPort silent;
  Lines log;
  net::EnetControlTransport t("control", log.sink(), 48, 10000);
  EXPECT_FALSE(t.connect("127.0.0.1", silent.port(), 7, 300));
  EXPECT_EQ(log.count("control: ENet CONNECT timeout"), 1);
  EXPECT_FALSE(t.send(0, {1}));
  t.disconnect();
}

TEST(EnetControlTransport, CancelBeforeTheWaitEndsWithoutTheTimeoutLine) {
  SilentPort silent;
  Lines log;
  std::atomic<bool> cancel{true};
  net::EnetControlTransport t("control", log.sink(), 48, 10000);
  t.setCancelFlag(&cancel);
  EXPECT_FALSE(t.connect("127.0.0.1", silent.port(), 7, 5000));
  EXPECT_EQ(log.count("control: ENet CONNECT cancelled"), 1);
  EXPECT_EQ(log.count("control: ENet CONNECT timeout"), 0);
}

TEST(EnetControlTransport, BadHostName) {
  Lines log;
  net::EnetControlTransport t("control", log.sink(), 48, 10000);
  EXPECT_FALSE(t.connect("no-such-host.invalid", 1, 0, 100));
  EXPECT_EQ(log.count("control: enet_address_set_host failed for no-such-host.invalid"), 1);
}

TEST(EnetControlTransport, TwoTransportsShareTheLibraryUntilTheLastDisconnects) {
  const Bytes key = crypto::randomBytes(16);
  FakeControlHost host(key);
  const std::uint16_t port = host.start();
  const int before = net::EnetControlTransport::libraryUsers();
  auto a = std::make_unique<net::EnetControlTransport>("a", LogSink{}, 48, 10000);
  auto b = std::make_unique<net::EnetControlTransport>("b", LogSink{}, 48, 10000);
  ASSERT_TRUE(a->connect("127.0.0.1", port, 1, 3000));
  ASSERT_TRUE(b->connect("127.0.0.1", port, 2, 3000));
  EXPECT_EQ(net::EnetControlTransport::libraryUsers(), before + 2);
  a->disconnect();
  a->disconnect();
  EXPECT_EQ(net::EnetControlTransport::libraryUsers(), before + 1);
  b.reset();
  EXPECT_EQ(net::EnetControlTransport::libraryUsers(), before);
}

TEST(EnetControlTransport, ConnectedLinkRunsJobsDeliversMessagesAndMeasuresRoundTrip) {
  const Bytes key = crypto::randomBytes(16);
  FakeControlHost host(key);
  const std::uint16_t port = host.start();
  Lines log;
  net::EnetControlTransport t("control", log.sink(), 48, 10000);
  std::atomic<int> connectedCalls{0}, selfCancelRuns{0}, steadyRuns{0}, messages{0};
  std::atomic<std::uint8_t> lastChannel{0};
  t.setOnConnected([&] { ++connectedCalls; });
  t.setOnMessage([&](std::uint8_t channel, const std::uint8_t*, std::size_t n) {
    lastChannel = channel;
    if (n == 3) ++messages;
  });
  std::uint64_t selfId = 0;
  selfId = t.scheduleEvery(5ms, [&] {
    ++selfCancelRuns;
    t.cancelTimer(selfId);  // a job may cancel its own timer
  });
  t.scheduleEvery(5ms, [&] { ++steadyRuns; });
  t.cancelTimer(987654);  // unknown: nothing happens
  ASSERT_TRUE(t.connect("127.0.0.1", port, 99, 3000));
  EXPECT_EQ(log.count("control: ENet peer established (connect-data=99)"), 1);
  ASSERT_TRUE(waitUntil([&] { return steadyRuns >= 5; }));
  EXPECT_EQ(connectedCalls, 1);
  EXPECT_EQ(selfCancelRuns, 1);

  EXPECT_TRUE(t.send(3, {1, 2, 3}));
  EXPECT_FALSE(t.send(3, {}));
  EXPECT_FALSE(t.send(60, {1}));  // beyond the channel count
  host.sendRawPacket({7, 7, 7}, 4);
  ASSERT_TRUE(waitUntil([&] { return messages == 1; }));
  EXPECT_EQ(lastChannel, 4);
  ASSERT_TRUE(waitUntil([&] { return t.roundTripTimeMs() > 0; }));
  t.disconnect();
  t.disconnect();
}

TEST(EnetControlTransport, SilentHostIsNoticedOnceAfterThePeerTimeout) {
  const Bytes key = crypto::randomBytes(16);
  FakeControlHost host(key);
  const std::uint16_t port = host.start();
  Lines log;
  net::EnetControlTransport t("control", log.sink(), 48, 400);
  std::atomic<int> disconnected{0};
  t.setOnDisconnected([&] { ++disconnected; });
  ASSERT_TRUE(t.connect("127.0.0.1", port, 1, 3000));
  host.freeze();
  t.scheduleEvery(20ms, [&] { t.send(0, {1}); });  // keeps a reliable packet in flight
  ASSERT_TRUE(waitUntil([&] { return disconnected == 1; }, 5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(log.count("control: ENet peer disconnected"), 1);
  EXPECT_FALSE(t.send(0, {1}));
  const auto started = std::chrono::steady_clock::now();
  t.disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(EnetControlTransport, TheLoopAndASenderAreNeverInsideENetTogether) {
  enetcalls::install();
  const Bytes key = crypto::randomBytes(16);
  FakeControlHost host(key);
  const std::uint16_t port = host.start();
  net::EnetControlTransport t("control", LogSink{}, 48, 10000);
  std::atomic<int> received{0};
  t.setOnConnected([] { enetcalls::ours = true; });  // on the loop thread
  t.setOnMessage([&](std::uint8_t, const std::uint8_t*, std::size_t) { ++received; });
  ASSERT_TRUE(t.connect("127.0.0.1", port, 1, 3000));
  ASSERT_TRUE(host.waitForPeer(5s));  // the host may learn of the link after the client did
  constexpr int kEach = 400;
  // The host's packets keep the loop allocating while the sender allocates for its own.
  for (int i = 0; i < kEach; ++i) host.sendRawPacket({1, 2, 3, std::uint8_t(i)}, 1);
  std::thread sender([&] {
    enetcalls::ours = true;
    for (int i = 0; i < kEach; ++i) {
      EXPECT_TRUE(t.send(2, {9, std::uint8_t(i)}));
      std::this_thread::yield();  // a send that never lets go would keep the loop out altogether
    }
  });
  sender.join();
  // Undecryptable to the host, every packet of the sender counts there as a failure when it arrives.
  ASSERT_TRUE(waitUntil([&] { return received == kEach && host.decryptFailures() == kEach; }, 20s))
      << received << " received, " << host.decryptFailures() << " arrived";
  t.disconnect();
  EXPECT_EQ(enetcalls::overlaps, 0);
}

}  // namespace
