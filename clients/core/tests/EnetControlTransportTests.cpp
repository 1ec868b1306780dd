// The ENet control transport against loopback peers: connect, time-outs, cancel, timers, library sharing and
// a host that goes silent.
#include <gtest/gtest.h>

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

}  // namespace
