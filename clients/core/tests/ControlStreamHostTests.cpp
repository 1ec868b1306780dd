// The control stream over real ENet against the fake host on loopback: encryption, sequence numbers,
// host messages and the end of the link.
#include <gtest/gtest.h>

#include "RecordingListener.hpp"
#include "quarro/client/control/ControlStream.hpp"
#include "quarro/client/crypto/Digest.hpp"
#include "quarro/testing/FakeControlHost.hpp"

namespace {

using namespace quarro::client;
using namespace quarro::client::control;
using quarro::client::testing::RecordingListener;
using quarro::testing::FakeControlHost;
using namespace std::chrono_literals;

// Drives a ControlStream over loopback against a FakeControlHost that holds the same random
// 16-byte key. The fixture starts the host first because its port goes into the stream's config,
// then runs init(), sets the cancel flag and calls start(). Frames reach the host and callbacks
// reach the RecordingListener asynchronously, so the tests wait with a deadline before they read
// either side. Teardown goes the other way round, stream before host. The reconnect test stands
// outside the fixture because it needs two streams on one key.
class ControlStreamHost : public ::testing::Test {
 protected:
  void SetUp() override {
    key = crypto::randomBytes(16);
    host = std::make_unique<FakeControlHost>(key);
    port = host->start();
    ASSERT_NE(port, 0);
    stream = std::make_unique<ControlStream>(ControlConfig{"127.0.0.1", port, 0xC0FFEE, key}, &listener);
    ASSERT_TRUE(stream->init());
    stream->setCancelFlag(&cancel);
    ASSERT_TRUE(stream->start());
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, and the port check there can fail
    // before a stream exists; the host has been made by then.
    if (stream) stream->stop();
    host->stop();
  }

  Bytes key;
  std::atomic<bool> cancel{false};
  RecordingListener listener;
  std::unique_ptr<FakeControlHost> host;
  std::uint16_t port = 0;
  // Declared last so that it is destroyed first, while the listener and the cancel flag it points
  // to still exist.
  std::unique_ptr<ControlStream> stream;
};

TEST_F(ControlStreamHost, LinkComesUpAndTheHostReadsEveryFrameInOrder) {
  ASSERT_TRUE(host->waitForType(0x0200, 2, 3s));  // two pings: 200 ms in
  ASSERT_TRUE(host->waitForType(0x0201, 2, 3s));
  stream->requestIdr();
  stream->sendInput({1, 2, 3}, 5);
  stream->sendClipboardText("hello host");
  ASSERT_TRUE(host->waitForType(0x0206, 1, 3s));
  ASSERT_TRUE(host->waitForType(0x010D, 1, 3s));
  // The first 0x0302 is sent at start-up, so a count of two is what shows that requestIdr() got
  // through.
  ASSERT_TRUE(host->waitForType(0x0302, 2, 3s));

  EXPECT_EQ(host->connectData(), 0xC0FFEEu);
  EXPECT_EQ(host->decryptFailures(), 0);
  EXPECT_EQ(host->sequenceViolations(), 0);
  const auto frames = host->frames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0].type, 0x0302);
  EXPECT_EQ(frames[0].seq, 0u);
  EXPECT_EQ(frames[1].type, 0x0307);
  EXPECT_EQ(frames[1].seq, 1u);
  for (const auto& f : frames) {
    if (f.type == 0x0206) {
      EXPECT_EQ(f.channel, 5);
      EXPECT_EQ(f.payload, (Bytes{1, 2, 3}));
    }
    if (f.type == 0x010D) {
      EXPECT_EQ(f.channel, 2);
    }
  }
  // The log prints the connect data in decimal: 0xC0FFEE is 12648430.
  EXPECT_TRUE(listener.hasLog("control: ENet peer established (connect-data=12648430)"));
}

TEST_F(ControlStreamHost, HostMessagesReachTheListener) {
  ASSERT_TRUE(host->waitForPeer(3s));
  host->sendRumble(2, 300, 400);
  host->sendCursor(true, 1, 1, 0, 0, {9, 8, 7, 6});
  const std::string text(61000, 'c');
  host->sendClipboard(text);
  host->sendTamperedMessage(0x010B, {0, 0, 0, 0, 1, 0, 1, 0, 1, 0});
  ASSERT_TRUE(RecordingListener::waitFor([&] { return !listener.clipboards().empty(); }, 5s));
  EXPECT_EQ(listener.rumbles(), (std::vector<std::array<int, 3>>{{2, 300, 400}}));
  ASSERT_EQ(listener.cursors().size(), 1u);
  EXPECT_EQ(listener.cursors()[0].pixels, (std::vector<std::uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(listener.clipboards()[0], text);
  ASSERT_TRUE(RecordingListener::waitFor(
      [&] { return listener.hasLog("control: control-v2 GCM verify failed / corrupt frame"); }, 5s));
}

TEST_F(ControlStreamHost, HostTerminationThenStopReportsOnce) {
  ASSERT_TRUE(host->waitForPeer(3s));
  // The four bytes are read big-endian as 0x80030024, which is negative once cast to int.
  host->sendTermination({0x80, 0x03, 0x00, 0x24});
  ASSERT_TRUE(RecordingListener::waitFor([&] { return !listener.terminations().empty(); }, 5s));
  host->disconnectPeer();
  // Waiting for the log makes sure the drop was handled before the list is checked for a second
  // entry.
  ASSERT_TRUE(
      RecordingListener::waitFor([&] { return listener.hasLog("control: ENet peer disconnected"); }, 5s));
  stream->stop();
  EXPECT_EQ(listener.terminations(), (std::vector<int>{static_cast<int>(0x80030024u)}));
}

TEST_F(ControlStreamHost, HostClosingTheLinkIsALinkLostTermination) {
  ASSERT_TRUE(host->waitForPeer(3s));
  host->disconnectPeer();
  ASSERT_TRUE(RecordingListener::waitFor([&] { return !listener.terminations().empty(); }, 5s));
  EXPECT_EQ(listener.terminations(), (std::vector<int>{static_cast<int>(0x80030023u)}));
  const auto started = std::chrono::steady_clock::now();
  stream->stop();
  // With the peer already gone, stop() must not sit out a long wait for an answer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(ControlStreamHost, StopEndsTheLinkGracefully) {
  ASSERT_TRUE(host->waitForPeer(3s));
  stream->stop();
  ASSERT_TRUE(RecordingListener::waitFor([&] { return host->disconnects() == 1; }, 5s));
  EXPECT_TRUE(listener.terminations().empty());
}

TEST(ControlStreamHostReconnect, ASecondStreamWithTheSameKeyNeverRepeatsANonce) {
  const Bytes key = crypto::randomBytes(16);
  std::vector<std::uint32_t> seqs;
  for (int run = 0; run < 2; ++run) {
    FakeControlHost host(key);
    const std::uint16_t port = host.start();
    ControlStream stream(ControlConfig{"127.0.0.1", port, 1, key}, nullptr);
    ASSERT_TRUE(stream.init());
    ASSERT_TRUE(stream.start());
    ASSERT_TRUE(host.waitForType(0x0307, 1, 3s));
    stream.stop();
    for (const auto& f : host.frames()) seqs.push_back(f.seq);
    EXPECT_EQ(host.sequenceViolations(), 0);
  }
  // Sorting puts equal numbers side by side: 0,1,2,3 has no equal neighbours, whereas a second run
  // restarting at 0 would give 0,0,1,1. A repeat would reuse a GCM nonce under the same key.
  std::vector<std::uint32_t> sorted = seqs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
