// The stream session's stages, failures, cancellation, statistics and single termination report, against
// the fake streaming host on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ManualDatagramTransport.hpp"
#include "quarro/client/crypto/Digest.hpp"
#include "quarro/client/session/StreamSession.hpp"
#include "quarro/testing/FakeStreamHost.hpp"

namespace quarro::client {
namespace {

using namespace std::chrono_literals;
using quarro::testing::FakeStreamHost;
using testing::ManualDatagramTransport;
using testing::RecordingListener;

// The top bit is set, so as a 32-bit int the code is negative and appears in the event text as
// "terminated -2147287005".
constexpr int kTerminated = static_cast<int>(0x80030023u);

// Binding to port 0 lets the system pick a free port. The acceptor closes on return, so nothing
// listens on the returned number and a connection to it cannot succeed.
std::uint16_t closedPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// Matches whole entries only. Events that end in a code the test cannot predict need a prefix
// check instead.
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(StreamSession, UnresolvableHostFailsNameResolutionOnce) {
  RecordingListener listener;
  StreamSession session;
  SessionConfig config;  // empty host
  session.start(config, &listener);
  ASSERT_TRUE(RecordingListener::waitFor([&] { return !listener.terminations().empty(); }));
  // Stopping before the events are read lets the size check below also catch a second termination
  // report made by stop() itself.
  session.stop();
  const auto events = listener.events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], "start PLATFORM_INIT");
  EXPECT_EQ(events[2], "start NAME_RESOLUTION");
  // rfind with position 0 is a prefix test. The code after the stage name comes from the failed
  // lookup, so the test only requires that it is not 0.
  EXPECT_EQ(events[3].rfind("fail NAME_RESOLUTION ", 0), 0u) << events[3];
  EXPECT_NE(events[3], "fail NAME_RESOLUTION 0");
  EXPECT_EQ(events.back(), "terminated " + std::to_string(kTerminated));
  EXPECT_EQ(listener.terminations().size(), 1u);
  EXPECT_FALSE(contains(events, "start AUDIO_STREAM_INIT"));
  EXPECT_EQ(listener.logs().at(0).rfind("NAME_RESOLUTION: failed to resolve : ", 0), 0u);
  EXPECT_FALSE(session.stats().valid);
}

TEST(StreamSession, StopWhileWaitingForRtspPortCancelsTheStage) {
  RecordingListener listener;
  StreamSession session;
  SessionConfig config;
  config.host = "127.0.0.1";
  // With nothing listening there, the handshake cannot complete, so stop() arrives while that
  // stage is still open.
  config.rtspPort = closedPort();
  config.audioPort = closedPort();
  config.rikey = crypto::randomBytes(16);
  session.start(config, &listener);
  // Stopping any earlier could cancel a previous stage, and the failure checked below would carry
  // another stage's name.
  ASSERT_TRUE(
      RecordingListener::waitFor([&] { return contains(listener.events(), "start RTSP_HANDSHAKE"); }));
  session.requestIdr();  // no control stream yet: nothing happens
  session.sendMouseMove(1, 1);
  session.stop();
  // A repeated stop() must have no effect. Comparing the whole termination list below checks both
  // the code and that it came once.
  session.stop();
  const auto events = listener.events();
  EXPECT_TRUE(contains(events, "fail RTSP_HANDSHAKE 1")) << ::testing::PrintToString(events);
  EXPECT_EQ(listener.terminations(), std::vector<int>{kTerminated});
  EXPECT_FALSE(contains(events, "connected"));
}

TEST(StreamSession, StatsBeforeConnectAreInvalidAndZero) {
  StreamSession session;
  const SessionStats s = session.stats();
  EXPECT_FALSE(s.valid);
  EXPECT_EQ(s.rttMs, 0);
  EXPECT_EQ(s.recvFps, 0);
  EXPECT_FALSE(session.penTouchSupported());
}

// Supplies in-memory datagram transports and an RTSP channel that never connects.
class FailingFactory : public net::ITransportFactory {
 public:
  std::vector<std::string> datagramNames;
  // Owned by the factory rather than by the transport, so the test can still read it after the
  // session has let its transport go.
  ManualDatagramTransport::Shared audio;
  std::unique_ptr<net::IDatagramTransport> createDatagramTransport(const char* name) override {
    datagramNames.emplace_back(name);
    return std::make_unique<ManualDatagramTransport>(audio);
  }
  std::unique_ptr<net::IControlTransport> createControlTransport() override { return nullptr; }
  std::unique_ptr<net::IRtspChannel> createRtspChannel() override {
    // Every request fails at once without a socket, so the handshake stage ends with no server
    // involved.
    struct Refused : net::IRtspChannel {
      int request(const Bytes&, Bytes&) override { return 1; }
      std::string lastError() const override { return "refused"; }
    };
    return std::make_unique<Refused>();
  }
};

TEST(StreamSession, TransportFactorySkipsResolutionAndSuppliesTransports) {
  RecordingListener listener;
  FailingFactory factory;
  StreamSession session;
  // The session gets a bare pointer. The factory is declared before the session and is therefore
  // destroyed after it.
  session.setTransportFactory(&factory);
  SessionConfig config;
  // The .invalid domain is reserved and never resolves, so "done NAME_RESOLUTION" can only mean
  // that the lookup was skipped.
  config.host = "no-such-host.invalid";
  session.start(config, &listener);
  ASSERT_TRUE(RecordingListener::waitFor([&] { return !listener.terminations().empty(); }));
  session.stop();
  const auto events = listener.events();
  EXPECT_TRUE(contains(events, "done NAME_RESOLUTION"));
  EXPECT_TRUE(contains(events, "done AUDIO_STREAM_INIT"));
  EXPECT_TRUE(contains(events, "fail RTSP_HANDSHAKE 1"));
  // Comparing the whole list also shows that no second datagram transport was requested before the
  // handshake failed.
  EXPECT_EQ(factory.datagramNames, std::vector<std::string>{"audio"});
  EXPECT_TRUE(factory.audio.closed);
  EXPECT_EQ(listener.terminations().size(), 1u);
}

TEST(StreamSession, ConnectsAndReportsHostTerminationOnce) {
  FakeStreamHost::Options options;
  options.key = crypto::randomBytes(16);
  options.keyId = 7;
  FakeStreamHost host(options);
  host.start();
  RecordingListener listener;
  StreamSession session;
  SessionConfig config;
  config.host = "127.0.0.1";
  config.rtspPort = host.rtspPort();
  config.audioPort = host.audioPort();
  // Key and key id must equal the ones the host was built with, as both sides derive their
  // encryption from them.
  config.rikey = options.key;
  config.rikeyid = options.keyId;
  config.codec = VideoCodec::h264;
  session.start(config, &listener);
  ASSERT_TRUE(RecordingListener::waitFor([&] { return contains(listener.events(), "connected"); }))
      << ::testing::PrintToString(listener.events());
  EXPECT_TRUE(session.penTouchSupported());
  EXPECT_TRUE(listener.hasLog("AUDIO: SETUP server_port=48100 != default " +
                              std::to_string(host.audioPort()) + " (ping to default port)"));
  EXPECT_TRUE(session.stats().valid);

  // The listener's "connected" tells only the client's side. The host needs its control peer
  // before it can send it a termination.
  ASSERT_TRUE(host.control().waitForPeer(5s));
  host.control().sendTermination({0, 0, 0, 0});
  ASSERT_TRUE(RecordingListener::waitFor([&] { return !listener.terminations().empty(); }));
  // The disconnect and the stop() after it are two further ways for the session to end, and
  // neither may add a second report.
  host.control().disconnectPeer();
  session.stop();
  EXPECT_EQ(listener.terminations().size(), 1u);
  EXPECT_FALSE(session.stats().valid);
}

TEST(StreamSession, StatsPolledDuringTeardownStayValidOrEmpty) {
  FakeStreamHost::Options options;
  options.key = crypto::randomBytes(16);
  FakeStreamHost host(options);
  host.start();
  RecordingListener listener;
  StreamSession session;
  SessionConfig config;
  config.host = "127.0.0.1";
  config.rtspPort = host.rtspPort();
  config.audioPort = host.audioPort();
  config.rikey = options.key;
  session.start(config, &listener);
  ASSERT_TRUE(RecordingListener::waitFor([&] { return contains(listener.events(), "connected"); }));
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  // No ASSERT may stand between here and the join: it would return early and destroy a joinable
  // std::thread, which ends the whole process.
  std::thread poller([&] {
    while (!done.load()) {
      const SessionStats s = session.stats();
      if (!s.valid) {
        EXPECT_EQ(s.rttMs, 0);
      }
      ++polls;
    }
  });
  // Waiting for over 100 polls makes sure that the poller is running before teardown begins.
  RecordingListener::waitFor([&] { return polls.load() > 100; });
  // The flag is set only after stop() returns, so polling goes on through the whole teardown.
  session.stop();
  done.store(true);
  poller.join();
  EXPECT_FALSE(session.stats().valid);
}

}  // namespace
}  // namespace quarro::client
