// The control stream over a scripted transport whose loop the test drives, so every step is deterministic.
#include <gtest/gtest.h>

#include <map>

#include "RecordingListener.hpp"
#include "quarro/client/control/ControlMessages.hpp"
#include "quarro/client/control/ControlStream.hpp"
#include "quarro/client/crypto/Digest.hpp"

namespace {

using namespace quarro::client;
using namespace quarro::client::control;
using quarro::client::testing::RecordingListener;
using namespace std::chrono_literals;

// Stands in for the loop thread: the test fires the connection, runs jobs and delivers messages.
class ScriptedTransport : public net::IControlTransport {
 public:
  struct Sent {
    std::uint8_t channel;
    Bytes bytes;
  };
  std::vector<Sent> sent;
  // Keyed by period in milliseconds, so a second job with the same period would replace the first.
  // This works because the stream's four periods differ.
  std::map<std::chrono::milliseconds::rep, Callback> jobs;
  std::vector<std::chrono::milliseconds::rep> periods;
  // Shared so that a test can hold on to the counter after the stream has destroyed the transport
  // it owns.
  std::shared_ptr<int> disconnects = std::make_shared<int>(0);
  bool connectResult = true;
  std::string connectedHost;
  std::uint16_t connectedPort = 0;
  std::uint32_t connectedData = 0;
  int connectedTimeout = 0;
  const std::atomic<bool>* cancel = nullptr;
  MessageHandler onMessage;
  Callback onConnected, onDisconnected;

  bool connect(const std::string& host, std::uint16_t port, std::uint32_t data, int timeoutMs) override {
    connectedHost = host;
    connectedPort = port;
    connectedData = data;
    connectedTimeout = timeoutMs;
    return connectResult;
  }
  void setCancelFlag(const std::atomic<bool>* flag) override { cancel = flag; }
  bool send(std::uint8_t channel, const Bytes& bytes) override {
    sent.push_back({channel, bytes});
    return true;
  }
  void setOnMessage(MessageHandler h) override { onMessage = std::move(h); }
  void setOnConnected(Callback c) override { onConnected = std::move(c); }
  void setOnDisconnected(Callback c) override { onDisconnected = std::move(c); }
  // Nothing fires by itself: the job is stored until run() calls it. The returned id is the number
  // of timers so far, so ids start at 1.
  std::uint64_t scheduleEvery(std::chrono::milliseconds period, Callback job) override {
    periods.push_back(period.count());
    jobs[period.count()] = std::move(job);
    return periods.size();
  }
  void cancelTimer(std::uint64_t) override {}
  std::uint32_t roundTripTimeMs() const override { return 17; }
  std::uint32_t roundTripVarianceMs() const override { return 3; }
  void disconnect() override { ++*disconnects; }

  // at() throws for a period that was not scheduled, so a missing timer fails the test instead of
  // passing silently.
  void run(std::chrono::milliseconds::rep period) { jobs.at(period)(); }
  // Calls the stream's handler on the test's own thread, so the listener can be checked as soon as
  // this returns.
  void deliver(const Bytes& frame, std::uint8_t channel = 0) {
    onMessage(channel, frame.data(), frame.size());
  }
};

struct Decoded {
  std::uint8_t channel;
  TParsedFrame frame;
};

class ControlStreamTest : public ::testing::Test {
 protected:
  // Keeps a raw pointer before handing the transport over, because the stream owns it from then
  // on. The transport must be installed before start() so that the connection goes through it.
  // After onConnected() two start frames are already in sent, which is why many tests look at
  // index 2 first.
  void SetUp() override {
    key = crypto::randomBytes(16);
    auto t = std::make_unique<ScriptedTransport>();
    transport = t.get();
    stream = std::make_unique<ControlStream>(ControlConfig{"host", 48102, 4242, key}, &listener);
    stream->setTransport(std::move(t));
    ASSERT_TRUE(stream->init());
    stream->setCancelFlag(&cancel);
    ASSERT_TRUE(stream->start());
    transport->onConnected();
  }

  // Decrypts everything sent so far, from the beginning, on each call. A frame that does not parse
  // is recorded as a failure but still added, so indices stay in step with transport->sent.
  std::vector<Decoded> sentFrames() const {
    std::vector<Decoded> out;
    for (const auto& s : transport->sent) {
      Decoded d{s.channel, {}};
      EXPECT_TRUE(parseFrame(s.bytes, 'C', key, d.frame));
      out.push_back(std::move(d));
    }
    return out;
  }

  // Uses up a sequence number per frame built, whether or not it is delivered or accepted. The
  // stream drops frames whose number does not rise, so tests that build frames by hand must choose
  // numbers with this counter in mind.
  Bytes hostFrame(std::uint16_t type, const Bytes& payload) {
    return buildFrame(type, payload, hostSeq++, 'H', key);
  }

  Bytes key;
  std::atomic<bool> cancel{false};
  RecordingListener listener;
  // Dangles once the stream is reset, since the stream owns the object.
  ScriptedTransport* transport = nullptr;
  std::unique_ptr<ControlStream> stream;
  std::uint32_t hostSeq = 0;
};

TEST_F(ControlStreamTest, StartConnectsWithTheHandshakeDataAndSendsTheStartMessages) {
  EXPECT_EQ(transport->connectedHost, "host");
  EXPECT_EQ(transport->connectedPort, 48102);
  EXPECT_EQ(transport->connectedData, 4242u);
  EXPECT_EQ(transport->connectedTimeout, 5000);
  EXPECT_EQ(transport->cancel, &cancel);
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].frame.type, 0x0302);
  EXPECT_EQ(frames[0].frame.seq, 0u);
  EXPECT_EQ(frames[0].channel, 0);
  EXPECT_EQ(transport->sent[0].bytes.size(), 28u);
  EXPECT_EQ(frames[1].frame.type, 0x0307);
  EXPECT_EQ(frames[1].frame.seq, 1u);
  EXPECT_EQ(frames[1].frame.payload, Bytes(14, 0));
  // Listed in the order they were scheduled: ping, loss statistics, status tick and queue drain,
  // as the tests below show by running them one at a time.
  EXPECT_EQ(transport->periods, (std::vector<std::chrono::milliseconds::rep>{100, 50, 3000, 2}));
  EXPECT_EQ(stream->roundTripTimeMs(), 17u);
  EXPECT_EQ(stream->roundTripVarianceMs(), 3u);
}

TEST_F(ControlStreamTest, PeriodicPingAndLossStatistics) {
  transport->run(100);
  transport->run(50);
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2].frame.type, 0x0200);
  EXPECT_EQ(frames[2].frame.payload, buildPingPayload());
  EXPECT_EQ(frames[3].frame.type, 0x0201);
  EXPECT_EQ(frames[3].frame.payload, buildLossStatsPayload(0));
  // The counter is shared by the different message types: the start frames took 0 and 1, the ping
  // 2 and this one 3.
  EXPECT_EQ(frames[3].frame.seq, 3u);
}

TEST_F(ControlStreamTest, UrgentRequestsCollapseBetweenDrains) {
  stream->requestIdr();
  stream->requestIdr();
  stream->requestIdr();
  // Only the latest range survives until the drain, so 1 to 2 is replaced by 7 to 9.
  stream->requestRefFrameInvalidation(1, 2);
  stream->requestRefFrameInvalidation(7, 9);
  transport->run(2);
  // The second drain finds nothing pending, so the total stays at two start frames plus one of
  // each request.
  transport->run(2);
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2].frame.type, 0x0302);
  EXPECT_EQ(frames[2].channel, 1);
  EXPECT_TRUE(frames[2].frame.payload.empty());
  EXPECT_EQ(frames[3].frame.type, 0x0301);
  EXPECT_EQ(frames[3].channel, 1);
  EXPECT_EQ(frames[3].frame.payload, buildRfiPayload(7, 9));
}

TEST_F(ControlStreamTest, InputQueueKeepsOrderAndDropsTheOldestHalfWhenFull) {
  for (int i = 0; i < 255; ++i)
    stream->sendInput({static_cast<std::uint8_t>(i), 0xAA}, static_cast<std::uint8_t>(i % 3 + 3));
  stream->sendInput({}, 5);  // ignored
  // With the empty input ignored, this is the 256th entry and fills the queue exactly; nothing is
  // dropped yet.
  stream->sendInput({255, 0xAA}, 4);
  transport->run(2);
  EXPECT_EQ(sentFrames().size(), 2u + 256u);

  // Removes the start frames as well, so the indices below begin with the first input.
  transport->sent.clear();
  for (int i = 0; i < 256; ++i) stream->sendInput({static_cast<std::uint8_t>(i)}, 3);
  // The 257th entry meets a full queue. Entries 0 to 127 are discarded, 128 to 255 stay and this
  // one goes to the end, giving 129 frames.
  stream->sendInput({0xEE}, 4);
  transport->run(2);
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 129u);
  for (std::size_t i = 0; i < 128; ++i) {
    EXPECT_EQ(frames[i].frame.type, 0x0206);
    EXPECT_EQ(frames[i].frame.payload, Bytes{static_cast<std::uint8_t>(128 + i)});
    EXPECT_EQ(frames[i].channel, 3);
  }
  EXPECT_EQ(frames[128].frame.payload, Bytes{0xEE});
  EXPECT_EQ(frames[128].channel, 4);
}

TEST_F(ControlStreamTest, ClipboardQueueTakesAWholeTextOrNothing) {
  const std::string big(262144, 'z');  // five chunks
  for (int i = 0; i < 28; ++i) stream->sendClipboardText("x");
  stream->sendClipboardText(big);  // 28 + 5 > 32: dropped whole
  stream->sendClipboardText("");   // no chunks
  transport->run(2);
  EXPECT_EQ(sentFrames().size(), 2u + 28u);

  transport->sent.clear();
  for (int i = 0; i < 27; ++i) stream->sendClipboardText("x");
  // 27 + 5 is exactly 32, so this time the whole text fits.
  stream->sendClipboardText(big);
  transport->run(2);
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 32u);
  EXPECT_EQ(frames[27].frame.type, 0x010D);
  EXPECT_EQ(frames[27].channel, 2);
  // Frames 27 to 31 hold the five chunks of the long text. The leading payload byte is 1 on the
  // first chunk and 2 on the last.
  EXPECT_EQ(frames[27].frame.payload[0], 1);
  EXPECT_EQ(frames[31].frame.payload[0], 2);
}

TEST_F(ControlStreamTest, HostTerminationIsReportedOnceEvenWhenTheLinkDropsAfter) {
  transport->deliver(hostFrame(0x0109, {0x80, 0x03, 0x00, 0x24}));
  // On its own this would report 0x80030023, but a termination has already been reported.
  transport->onDisconnected();
  // A later termination is still logged yet not passed on. The code is two bytes here, so the log
  // shows four hex digits, 0x0500, rather than eight.
  transport->deliver(hostFrame(0x0109, {0x05, 0x00}));
  EXPECT_EQ(listener.terminations(), (std::vector<int>{static_cast<int>(0x80030024u)}));
  EXPECT_TRUE(listener.hasLog("control: TERMINATION code=0x80030024"));
  EXPECT_TRUE(listener.hasLog("control: TERMINATION code=0x0500"));
}

TEST_F(ControlStreamTest, LinkDropReportsTheLinkLostCode) {
  transport->onDisconnected();
  // The second drop must not produce a second report.
  transport->onDisconnected();
  EXPECT_EQ(listener.terminations(), (std::vector<int>{static_cast<int>(0x80030023u)}));
}

TEST_F(ControlStreamTest, RumbleAndCursorMessages) {
  // The first four bytes are skipped. Three little-endian 16-bit values follow: 1, then 0x10 0x27
  // as 0x2710 or 10000, then 65535.
  transport->deliver(hostFrame(0x010B, {9, 9, 9, 9, 1, 0, 0x10, 0x27, 0xff, 0xff}));
  transport->deliver(hostFrame(0x010B, {1, 2, 3}));  // too short
  // Little-endian pairs: image flag 1, width 2, height 1, hotspot 5 and 6. The image needs four
  // bytes per pixel, so 2 x 1 x 4 = 8 bytes are appended.
  Bytes cursor = {1, 0, 2, 0, 1, 0, 5, 0, 6, 0};
  for (int i = 0; i < 8; ++i) cursor.push_back(static_cast<std::uint8_t>(i));
  transport->deliver(hostFrame(0x010C, cursor));
  Bytes shortImage = cursor;
  shortImage.pop_back();
  transport->deliver(hostFrame(0x010C, shortImage));                      // image cut short: dropped
  transport->deliver(hostFrame(0x010C, {1, 0, 0, 0, 4, 0, 1, 0, 1, 0}));  // zero width: dropped
  // With the flag at 0 the size fields are ignored, however large, and the cursor is reported with
  // width 0 and its hotspot.
  transport->deliver(hostFrame(0x010C, {0, 0, 0xff, 0xff, 0xff, 0xff, 3, 0, 4, 0}));
  transport->deliver(
      hostFrame(0x010C, {1, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));  // 16 GiB claimed: dropped

  ASSERT_EQ(listener.rumbles().size(), 1u);
  EXPECT_EQ(listener.rumbles()[0], (std::array<int, 3>{1, 10000, 65535}));
  const auto cursors = listener.cursors();
  // Five cursor messages went in; the full image and the one without an image come through.
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_TRUE(cursors[0].hasImage);
  EXPECT_EQ(cursors[0].width, 2);
  EXPECT_EQ(cursors[0].height, 1);
  EXPECT_EQ(cursors[0].hotspotX, 5);
  EXPECT_EQ(cursors[0].hotspotY, 6);
  EXPECT_EQ(cursors[0].pixels, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(cursors[1].hasImage);
  EXPECT_EQ(cursors[1].width, 0);
  EXPECT_EQ(cursors[1].hotspotX, 3);
  EXPECT_EQ(cursors[1].hotspotY, 4);
}

TEST_F(ControlStreamTest, ClipboardFromTheHost) {
  const std::string text(70000, 'q');
  for (const Bytes& chunk : buildClipboardChunks(text)) transport->deliver(hostFrame(0x010D, chunk), 2);
  // Carries a fresh sequence number, so it is refused for arriving without a first chunk and not
  // as a repeated frame.
  transport->deliver(hostFrame(0x010D, buildClipboardChunks(text)[1]), 2);  // stray continuation
  EXPECT_EQ(listener.clipboards(), (std::vector<std::string>{text}));
  EXPECT_TRUE(listener.hasLog("control: clipboard transfer rejected (format/size/order)"));
}

TEST_F(ControlStreamTest, LogOnlyMessagesCorruptFramesAndRepeatedSequenceNumbers) {
  transport->deliver(hostFrame(0x010E, {}));
  transport->deliver(hostFrame(0x5502, {}));
  transport->deliver(hostFrame(0x0abc, {}), 7);
  Bytes bad = hostFrame(0x010B, {});
  // One flipped bit makes the tag check fail. The refused frame must not raise the highest
  // accepted number, or a forged frame could block genuine ones.
  bad[10] ^= 1;
  transport->deliver(bad);
  const auto logs = listener.logs();
  EXPECT_TRUE(listener.hasLog("control: HDR-mode (setHdrMode \u2014 M4)"));
  EXPECT_TRUE(listener.hasLog("control: feedback type=0x5502 (M6+)"));
  EXPECT_TRUE(listener.hasLog("control: incoming type=0x0abc channel=7"));
  EXPECT_TRUE(listener.hasLog("control: control-v2 GCM verify failed / corrupt frame"));

  // hostSeq is now 5 (the tampered frame used 4 and was refused, so the baseline is still 2).
  transport->deliver(buildFrame(0x010B, {0, 0, 0, 0, 1, 0, 1, 0, 1, 0}, 2, 'H', key));  // equal: dropped
  transport->deliver(buildFrame(0x010B, {0, 0, 0, 0, 2, 0, 2, 0, 2, 0}, 1, 'H', key));  // lower: dropped
  // Numbers need to rise but not to be consecutive: 4 is accepted straight after 2.
  transport->deliver(buildFrame(0x010B, {0, 0, 0, 0, 3, 0, 3, 0, 3, 0}, 4, 'H', key));  // higher: taken
  ASSERT_EQ(listener.rumbles().size(), 1u);
  EXPECT_EQ(listener.rumbles()[0][0], 3);
  // Dropped repeats leave no log line, so the count equals the snapshot taken before the three
  // rumbles.
  EXPECT_EQ(listener.logs().size(), logs.size());
}

TEST_F(ControlStreamTest, StatusIsReportedGoodOnceOnTheSecondTick) {
  // The first tick reports nothing, the second reports 0 and the third does not repeat it.
  transport->run(3000);
  EXPECT_TRUE(listener.statuses().empty());
  transport->run(3000);
  transport->run(3000);
  EXPECT_EQ(listener.statuses(), (std::vector<int>{0}));
}

TEST_F(ControlStreamTest, StopDisconnectsOnceAndDestructionAfterStopDoesNotAgain) {
  // Copies the shared pointer, because the transport itself is gone after the reset below.
  auto disconnects = transport->disconnects;
  stream->stop();
  stream->stop();
  EXPECT_EQ(*disconnects, 1);
  stream.reset();
  EXPECT_EQ(*disconnects, 1);
}

TEST(ControlStreamSetup, KeySizeAndDefaultTransport) {
  RecordingListener listener;
  ControlStream shortKey(ControlConfig{"h", 1, 0, Bytes(15, 1)}, &listener);
  EXPECT_FALSE(shortKey.init());
  EXPECT_TRUE(listener.hasLog("control: rikey != 16 bytes"));
  EXPECT_FALSE(shortKey.start());  // no transport

  ControlStream good(ControlConfig{"h", 1, 0, Bytes(16, 1)}, &listener);
  EXPECT_TRUE(good.init());
  // The round trip reads as 0 while no connection has been started.
  EXPECT_EQ(good.roundTripTimeMs(), 0u);

  // The failing init() has an error to log, so this takes the logging path with a null listener.
  ControlStream silent(ControlConfig{"h", 1, 0, Bytes(3, 1)}, nullptr);  // no listener: nothing is called
  EXPECT_FALSE(silent.init());
  EXPECT_EQ(silent.roundTripTimeMs(), 0u);
}

TEST(ControlStreamSetup, FrameNumbersContinueWhenAKeyIsReused) {
  const Bytes key = crypto::randomBytes(16);
  std::vector<std::uint32_t> firstSeqs;
  for (int run = 0; run < 2; ++run) {
    auto t = std::make_unique<ScriptedTransport>();
    ScriptedTransport* transport = t.get();
    ControlStream stream(ControlConfig{"h", 1, 0, key}, nullptr);
    stream.setTransport(std::move(t));
    ASSERT_TRUE(stream.init());
    ASSERT_TRUE(stream.start());
    transport->onConnected();
    TParsedFrame first;
    ASSERT_TRUE(parseFrame(transport->sent[0].bytes, 'C', key, first));
    firstSeqs.push_back(first.seq);
  }
  // Each run sends two start frames, so the first stream uses 0 and 1 and the second begins at 2.
  // The count therefore outlives the stream object and belongs to the key.
  EXPECT_EQ(firstSeqs, (std::vector<std::uint32_t>{0, 2}));
}

}  // namespace
