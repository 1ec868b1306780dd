// The datagram transport over a loopback UDP peer: delivery, truncation, timers, posted work and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "quarro/client/net/transport/AsioDatagramTransport.hpp"

namespace {

using namespace quarro::client;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

// The far end: a bound UDP socket the test reads from and writes to the transport with.
struct UdpPeer {
  // Never run: the socket is used through direct calls only and needs the context just to exist.
  asio::io_context io;
  // Port 0 lets the system pick a free port, which port() then reports.
  udp::socket socket{io, {asio::ip::make_address("127.0.0.1"), 0}};
  // Filled in by receive(), so a test has to receive once before it can use sendToClient().
  udp::endpoint client;
  std::uint16_t port() const { return socket.local_endpoint().port(); }

  // Receives one datagram (so the transport's address is known); empty after the time-out.
  std::string receive(std::chrono::milliseconds timeout = 2s) {
    // Polling a non-blocking socket gives the time-out that a plain receive_from() lacks. An empty
    // datagram and a time-out both come back as an empty string.
    socket.non_blocking(true);
    const auto deadline = Clock::now() + timeout;
    std::array<char, 9000> buf{};
    while (Clock::now() < deadline) {
      boost::system::error_code ec;
      const std::size_t n = socket.receive_from(asio::buffer(buf), client, 0, ec);
      if (!ec) return std::string(buf.data(), n);
      std::this_thread::sleep_for(1ms);
    }
    return {};
  }
  void sendToClient(const std::string& data) { socket.send_to(asio::buffer(data), client); }
};

// Tests the condition before the clock, so a condition that already holds succeeds whatever the
// time-out.
bool waitUntil(const std::function<bool()>& f, std::chrono::milliseconds timeout = 3s) {
  const auto deadline = Clock::now() + timeout;
  while (!f()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Sizes are added on the I/O thread and read on the test's thread, hence the lock and the copy
// that get() returns.
struct Received {
  std::mutex mutex;
  std::vector<std::size_t> sizes;
  void add(std::size_t n) {
    std::lock_guard lock(mutex);
    sizes.push_back(n);
  }
  std::vector<std::size_t> get() {
    std::lock_guard lock(mutex);
    return sizes;
  }
};

TEST(AsioDatagramTransport, SendsReceivesAndTruncatesLongDatagrams) {
  UdpPeer peer;
  Received got;
  std::vector<std::pair<bool, std::string>> states;
  net::AsioDatagramTransport t("video-rx", LogSink{});
  t.setOnDatagram([&](const std::uint8_t*, std::size_t n) { got.add(n); });
  t.setOnState([&](bool ok, const std::string& m) { states.emplace_back(ok, m); });
  ASSERT_TRUE(t.open("127.0.0.1", peer.port()));
  // The state callback has run by the time open() returns, so no waiting is needed.
  EXPECT_EQ(states, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  const std::uint8_t ping[] = {'p', 'i', 'n', 'g'};
  t.send(ping, sizeof ping);
  EXPECT_EQ(peer.receive(), "ping");

  // Three sends but two deliveries: the empty datagram is skipped, the 5000 bytes are cut to 4096,
  // and "abc" shows that reception goes on after both.
  peer.sendToClient("");
  peer.sendToClient(std::string(5000, 'x'));
  peer.sendToClient("abc");
  ASSERT_TRUE(waitUntil([&] { return got.get().size() == 2; }));
  EXPECT_EQ(got.get(), (std::vector<std::size_t>{4096, 3}));
  t.close();
}

// Keeps a transport's I/O thread busy until `end`, so that datagrams sent meanwhile wait in the socket.
class IoThreadHold {
 public:
  explicit IoThreadHold(net::AsioDatagramTransport& t) {
    t.post([state = state_] {  // the job may outlive the hold
      state->holding = true;
      while (!state->released) std::this_thread::sleep_for(1ms);
    });
    // Returns once the I/O thread is inside the job, so whatever is sent from here on has to wait
    // in the socket.
    EXPECT_TRUE(waitUntil([this] { return state_->holding.load(); }));
  }
  ~IoThreadHold() { end(); }
  void end() { state_->released = true; }

 private:
  struct State {
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Opens `t` towards `peer` and lets the peer learn its address.
void connect(net::AsioDatagramTransport& t, UdpPeer& peer) {
  ASSERT_TRUE(t.open("127.0.0.1", peer.port()));
  const std::uint8_t hello = 1;
  t.send(&hello, 1);
  // The arrival of this byte gives the peer the address it answers to. A failed ASSERT leaves only
  // this helper, not the calling test.
  ASSERT_EQ(peer.receive().size(), 1u);
}

TEST(AsioDatagramTransport, DatagramsWaitingBeyondOneBatchComeOutWholeAndInOrder) {
  UdpPeer peer;
  Received got;
  std::atomic<int> damaged{0};
  net::AsioDatagramTransport t("video-rx", LogSink{});
  t.setOnDatagram([&](const std::uint8_t* bytes, std::size_t n) {
    // Datagram i is i + 1 bytes of the value i.
    if (std::count(bytes, bytes + n, static_cast<std::uint8_t>(n - 1)) != static_cast<std::ptrdiff_t>(n))
      ++damaged;
    // Recorded after the content check, so damaged is final once all sizes are in.
    got.add(n);
  });
  connect(t, peer);
  IoThreadHold hold(t);
  std::vector<std::size_t> sent;
  // Each datagram has its own length and fill value, so a reused buffer, a wrong length or a swap
  // shows up. The first is one byte of 0, the last 100 bytes of 99.
  for (std::size_t i = 0; i < 100; ++i) {
    peer.sendToClient(std::string(i + 1, static_cast<char>(i)));
    sent.push_back(i + 1);
  }
  hold.end();
  ASSERT_TRUE(waitUntil([&] { return got.get().size() == sent.size(); }));
  EXPECT_EQ(got.get(), sent);
  EXPECT_EQ(damaged, 0);
  t.close();
}

TEST(AsioDatagramTransport, CloseFromTheHandlerDeliversNoMoreOfItsBatch) {
  UdpPeer peer;
  std::atomic<int> calls{0};
  net::AsioDatagramTransport t("audio-rx", LogSink{});
  t.setOnDatagram([&](const std::uint8_t*, std::size_t) {
    ++calls;
    t.close();
  });
  connect(t, peer);
  {
    IoThreadHold hold(t);
    // All ten are sent before the hold ends at the closing brace, so more are waiting when the
    // handler closes on the first.
    for (int i = 0; i < 10; ++i) peer.sendToClient("x");
  }
  ASSERT_TRUE(waitUntil([&] { return calls.load() > 0; }));
  t.close();  // waits for the I/O thread to end
  EXPECT_EQ(calls, 1);
}

TEST(AsioDatagramTransport, TimersPostedWorkAndCancellation) {
  UdpPeer peer;
  net::AsioDatagramTransport t("audio-rx", LogSink{});
  std::atomic<int> never{0}, self{0}, steady{0};
  std::vector<int> order;
  std::thread::id ioThread;
  const auto neverId = t.scheduleEvery(5ms, [&] { ++never; });
  t.cancelTimer(neverId);  // cancelled before it ever ran
  std::uint64_t selfId = 0;
  // The lambda reads selfId by reference. No timer runs before open(), so the id is assigned by
  // the time it is needed.
  selfId = t.scheduleEvery(5ms, [&] {
    ++self;
    t.cancelTimer(selfId);
  });
  t.scheduleEvery(5ms, [&] { ++steady; });
  for (int i = 0; i < 3; ++i) t.post([&order, i] { order.push_back(i); });  // queued before open
  t.post([&] { ioThread = std::this_thread::get_id(); });
  // An id that was never handed out must be ignored.
  t.cancelTimer(424242);
  ASSERT_TRUE(t.open("127.0.0.1", peer.port()));
  // Five runs of a timer with the same period give the two cancelled ones enough time to run
  // wrongly.
  ASSERT_TRUE(waitUntil([&] { return steady >= 5; }));
  t.close();
  EXPECT_EQ(never, 0);
  EXPECT_EQ(self, 1);
  // order and ioThread have no lock; they are read only after close() has ended the I/O thread.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_NE(ioThread, std::this_thread::get_id());
}

TEST(AsioDatagramTransport, TimerCancelledAfterItFiredButBeforeItsJobRanDoesNotRun) {
  UdpPeer peer;
  net::AsioDatagramTransport t("audio-rx", LogSink{});
  ASSERT_TRUE(t.open("127.0.0.1", peer.port()));
  // The outcome depends on timing, so one lucky round would prove little.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> runs{0};
    std::atomic<int> runsAtCancel{-1};
    const auto id = t.scheduleEvery(1ms, [&] { ++runs; });
    // Busy the I/O thread past the timer's expiry, then cancel from it: the expiry is already due.
    t.post([&] {
      std::this_thread::sleep_for(5ms);
      t.cancelTimer(id);
      t.post([&] { runsAtCancel = runs.load(); });  // runs after the cancellation itself
    });
    ASSERT_TRUE(waitUntil([&] { return runsAtCancel.load() >= 0; }));
    std::atomic<bool> drained{false};
    // Once this job has run, those queued before it are done. The pause after it spans five
    // periods, in which a surviving timer would show.
    t.post([&] { drained = true; });
    ASSERT_TRUE(waitUntil([&] { return drained.load(); }));
    std::this_thread::sleep_for(5ms);
    // Runs before the cancellation are allowed; only a later one fails the test.
    EXPECT_EQ(runs.load(), runsAtCancel.load()) << "round " << round;
  }
  t.close();
}

TEST(AsioDatagramTransport, NextRunIsOnePeriodAfterTheLastEnds) {
  UdpPeer peer;
  net::AsioDatagramTransport t("video-rx", LogSink{});
  std::mutex m;
  std::vector<Clock::time_point> starts;
  t.scheduleEvery(40ms, [&] {
    {
      std::lock_guard lock(m);
      starts.push_back(Clock::now());
    }
    // Sleeps after the lock is released, so that the waiting test can still read starts.
    std::this_thread::sleep_for(15ms);
  });
  ASSERT_TRUE(t.open("127.0.0.1", peer.port()));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(m);
    return starts.size() >= 3;
  }));
  t.close();
  std::lock_guard lock(m);
  // A 40 ms period after 15 ms of work puts starts about 55 ms apart, with 1 ms of slack allowed.
  // Counting from start to start would give about 40.
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 54ms);
}

TEST(AsioDatagramTransport, CloseTwiceAndSendAfterClose) {
  UdpPeer peer;
  net::AsioDatagramTransport t("video-rx", LogSink{});
  ASSERT_TRUE(t.open("127.0.0.1", peer.port()));
  t.close();
  t.close();
  const std::uint8_t data[] = {1};
  t.send(data, 1);
  std::atomic<bool> ran{false};
  t.post([&] { ran = true; });
  // Nothing may arrive, and the 100 ms also give the posted job time to run if it wrongly could.
  EXPECT_EQ(peer.receive(100ms), "");
  EXPECT_FALSE(ran);
}

TEST(AsioDatagramTransport, CloseFromItsOwnThreadDoesNotWaitForItself) {
  UdpPeer peer;
  net::AsioDatagramTransport t("video-rx", LogSink{});
  std::atomic<bool> closed{false};
  ASSERT_TRUE(t.open("127.0.0.1", peer.port()));
  t.post([&] {
    // A thread cannot join itself, so closed turns true only if this call returns without waiting
    // for its own thread.
    t.close();
    closed = true;
  });
  ASSERT_TRUE(waitUntil([&] { return closed.load(); }));
  t.close();
}

TEST(AsioDatagramTransport, CloseFromItsOwnThreadWhileAnotherThreadClosesEndsBoth) {
  UdpPeer peer;
  // Leaked only if the two closes wait on each other, so a failure reports instead of hanging the binary.
  auto* t = new net::AsioDatagramTransport("video-rx", LogSink{});
  ASSERT_TRUE(t->open("127.0.0.1", peer.port()));
  std::atomic<bool> jobStarted{false};
  std::atomic<bool> outerClosing{false};
  // Holds the I/O thread until the other thread is about to close, so that the two closes overlap.
  t->post([&] {
    jobStarted = true;
    while (!outerClosing) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);  // let the outer close reach its join
    t->close();
  });
  ASSERT_TRUE(waitUntil([&] { return jobStarted.load(); }));
  std::atomic<bool> outerDone{false};
  std::thread outer([&] {
    outerClosing = true;
    t->close();
    outerDone = true;
  });
  if (!waitUntil([&] { return outerDone.load(); }, 3s)) {
    // Destroying a joinable std::thread ends the program, so it is detached before the failure is
    // reported.
    outer.detach();
    FAIL() << "close on the I/O thread and close on another thread waited on each other";
  }
  outer.join();
  delete t;
}

TEST(AsioDatagramTransport, DestroyedFromItsOwnThreadLetsThatThreadFinishOnLiveState) {
  UdpPeer peer;
  auto t = std::make_unique<net::AsioDatagramTransport>("video-rx", LogSink{});
  // Fires when the transport's state (holding the handler) is finally freed.
  auto freed = std::make_shared<std::promise<void>>();
  auto gone = freed->get_future();
  // A shared_ptr to null still runs its deleter when the last copy goes, which makes it a probe
  // for the handler's lifetime.
  std::shared_ptr<void> marker(nullptr, [freed](void*) { freed->set_value(); });
  t->setOnDatagram([marker](const std::uint8_t*, std::size_t) {});
  // Leaves the handler's copy as the last one, so the promise is kept only when the transport's
  // state lets go of it.
  marker.reset();
  ASSERT_TRUE(t->open("127.0.0.1", peer.port()));
  // The last owner goes away on the I/O thread, which then goes on running the job's caller.
  t->post([&t] { t.reset(); });
  // The limited wait turns state that is never freed into a failure instead of a hang.
  EXPECT_EQ(gone.wait_for(3s), std::future_status::ready);
}

TEST(AsioDatagramTransport, UnresolvableHostFailsWithOneLogLine) {
  std::vector<std::string> lines;
  std::vector<bool> states;
  net::AsioDatagramTransport t("video-rx", [&](const std::string& l) { lines.push_back(l); });
  t.setOnState([&](bool ok, const std::string&) { states.push_back(ok); });
  // The .invalid domain is reserved and does not resolve, so this fails on any normal network.
  EXPECT_FALSE(t.open("no-such-host.invalid", 47998));
  ASSERT_EQ(lines.size(), 1u);
  // rfind() from position 0 tests for a prefix; the error text behind the dash is left open
  // because it varies by system.
  EXPECT_EQ(lines[0].rfind("video-rx: resolve no-such-host.invalid:47998 \u2014 ", 0), 0u) << lines[0];
  EXPECT_EQ(states, (std::vector<bool>{false}));
}

}  // namespace
