// Video packet format, FEC recovery, frame assembly and the receiver's pings, IDR requests and decryption.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "ManualDatagramTransport.hpp"
#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/video/FrameAssembler.hpp"
#include "quarro/client/video/FrameTrace.hpp"
#include "quarro/client/video/PingPacket.hpp"
#include "quarro/client/video/VideoFec.hpp"
#include "quarro/client/video/VideoPacket.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

namespace quarro::client::video {
namespace {

using testing::ManualDatagramTransport;
using testing::RecordingListener;

// Writes the lowest byte first, so 0x01020304 becomes 4, 3, 2, 1. The caller provides room for
// four bytes at p.
void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Datagrams of one frame, keyed by (block, shard index); parity from the client's own encoder.
std::map<std::pair<int, int>, Bytes> makeFrame(std::uint32_t frameIndex, const Bytes& au, int payload,
                                               std::vector<int> dataPerBlock, int percent,
                                               std::uint8_t frameType = 1, std::uint32_t timestamp = 90000,
                                               bool writeUsed = true) {
  // The eight-byte frame header goes in front of the access unit and is sliced along with it, so
  // it takes up the start of the first shard.
  Bytes frame(8, 0);
  frame[0] = frameType;
  frame[2] = 20;  // 2.0 ms host latency
  frame.insert(frame.end(), au.begin(), au.end());
  int total = 0;
  for (int d : dataPerBlock) total += d;
  // The field holds how many bytes of the last shard are used, header included. A 700-byte unit in
  // three shards of 256 gives 708 - 512 = 196. Without writeUsed it stays zero.
  if (writeUsed)
    putLe32(frame.data() + 4,
            static_cast<std::uint32_t>(frame.size() - static_cast<std::size_t>((total - 1) * payload)));
  // The size becomes an exact number of shards, so the slicing below never reads past the end.
  frame.resize(static_cast<std::size_t>(total * payload), 0);
  std::map<std::pair<int, int>, Bytes> out;
  std::size_t offset = 0;
  const int blocks = static_cast<int>(dataPerBlock.size());
  for (int b = 0; b < blocks; ++b) {
    const int data = dataPerBlock[static_cast<std::size_t>(b)];
    // With a minimum of 2, small blocks get more than their percentage: 3 data shards at 20
    // percent would need less than one parity shard but get two, at indices 3 and 4.
    const int parity = parityCountFor(data, percent, 2);
    std::vector<Bytes> shards;
    // The offset is not reset between blocks, so each block carries on in the frame where the one
    // before stopped.
    for (int j = 0; j < data; ++j, offset += static_cast<std::size_t>(payload)) {
      // The encoder works on shards with 16 bytes in front of the payload. They are zero here and
      // are cut off again when the datagram is built.
      Bytes s(16, 0);
      s.insert(s.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset),
               frame.begin() + static_cast<std::ptrdiff_t>(offset) + payload);
      shards.push_back(s);
    }
    // Adds empty entries behind the data shards, which the encoder fills with parity.
    shards.resize(static_cast<std::size_t>(data + parity));
    EXPECT_TRUE(rsEncodeShards(data, parity, static_cast<std::size_t>(payload + 16), shards));
    for (int i = 0; i < data + parity; ++i) {
      Bytes dg(32, 0);
      dg[0] = 0x90;
      // The timestamp is written highest byte first, unlike the frame index and FEC word below,
      // which are little-endian.
      dg[4] = static_cast<std::uint8_t>(timestamp >> 24);
      dg[5] = static_cast<std::uint8_t>(timestamp >> 16);
      dg[6] = static_cast<std::uint8_t>(timestamp >> 8);
      dg[7] = static_cast<std::uint8_t>(timestamp);
      putLe32(dg.data() + 20, frameIndex);
      // Two bits hold the block number and two the number of the last block, so a frame has at
      // most four blocks. Block 2 of three gives 2 << 4 | 2 << 6 = 0xA0.
      dg[27] = static_cast<std::uint8_t>(b << 4 | (blocks - 1) << 6);
      // Data count from bit 22, shard index from bit 12, parity percentage from bit 4. Shard 3 of
      // a block with 3 data shards at 20 percent gives 0xC03140; an index not below the data count
      // marks parity.
      putLe32(dg.data() + 28, static_cast<std::uint32_t>(data) << 22 | static_cast<std::uint32_t>(i) << 12 |
                                  static_cast<std::uint32_t>(percent) << 4);
      dg.insert(dg.end(), shards[static_cast<std::size_t>(i)].begin() + 16,
                shards[static_cast<std::size_t>(i)].end());
      out[{b, i}] = dg;
    }
  }
  return out;
}

// Starts with an Annex B start code and 0x65, an H.264 IDR slice, so the result is never shorter
// than five bytes. The seed makes the units of different frames differ.
Bytes sampleAu(std::size_t n, std::uint8_t seed = 7) {
  Bytes au{0, 0, 0, 1, 0x65};
  for (std::size_t i = au.size(); i < n; ++i) au.push_back(static_cast<std::uint8_t>(i * 31 + seed));
  return au;
}

// Goes through the real parser, so the assembler tests also depend on the header layout that
// makeFrame writes.
std::optional<AssembledFrame> offer(FrameAssembler& a, const Bytes& dg) {
  return a.offer(parsePacket(dg.data(), dg.size()));
}

TEST(VideoPacket, FecInfoAndParityCounts) {
  const auto info = parseFecInfo(40u << 22 | 50u << 12 | 10u << 4);
  EXPECT_EQ(info.dataShards, 40);
  EXPECT_EQ(info.shardIndex, 50);
  EXPECT_EQ(info.parityPercent, 10);
  struct Case {
    int data, percent, min, expected;
  };
  // 10 percent of 40 is 4, while 10 percent of 5 falls below the minimum and becomes 2. A block
  // without data gets no parity, in spite of the minimum.
  for (const Case c : {Case{40, 10, 2, 4}, Case{5, 10, 2, 2}, Case{0, 10, 2, 0}, Case{100, 10, 2, 10},
                       Case{3, 50, 2, 2}, Case{10, 50, 2, 5}}) {
    EXPECT_EQ(parityCountFor(c.data, c.percent, c.min), c.expected) << c.data << " " << c.percent;
  }
}

TEST(VideoPacket, ParseDropsMalformedDatagrams) {
  Bytes good(40, 0);
  good[0] = 0x90;
  EXPECT_TRUE(parsePacket(good.data(), good.size()).valid);
  // One byte short of the 32-byte header. The full 40 bytes leave the payload of 8 checked at the
  // end.
  EXPECT_FALSE(parsePacket(good.data(), 31).valid);
  Bytes noExtension = good;
  noExtension[0] = 0x80;
  EXPECT_FALSE(parsePacket(noExtension.data(), noExtension.size()).valid);
  Bytes otherType = good;
  otherType[1] = 1;
  EXPECT_FALSE(parsePacket(otherType.data(), otherType.size()).valid);
  EXPECT_FALSE(parsePacket(nullptr, 40).valid);
  const auto p = parsePacket(good.data(), good.size());
  EXPECT_EQ(p.payloadLength, 8u);
}

TEST(VideoPacket, FrameHeaderFrameTypesAndNals) {
  // Multi-byte fields are little-endian: 0x10, 0x00 is a latency of 16, and 0x2C, 0x01 is 0x012C =
  // 300 bytes used in the last shard.
  const Bytes header{5, 0, 0x10, 0x00, 0x2C, 0x01, 0, 0};
  const auto h = parseFrameHeader(header.data(), header.size());
  EXPECT_EQ(h.frameType, 5);
  EXPECT_EQ(h.hostLatency, 16);
  EXPECT_EQ(h.lastShardUsed, 300u);
  // One byte less than a whole header yields zero rather than a partly read length.
  EXPECT_EQ(parseFrameHeader(header.data(), 7).lastShardUsed, 0u);
  // Types 2 and 5 both count as IDR and become 1; an ordinary frame, type 1, becomes 0.
  EXPECT_EQ(normalizeFrameType(2), 1);
  EXPECT_EQ(normalizeFrameType(5), 1);
  EXPECT_EQ(normalizeFrameType(1), 0);

  // A four-byte start code puts the first unit at 4 and a three-byte one puts the second at 9. The
  // start code at the end has nothing behind it and gives no offset.
  const Bytes stream{0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 1};
  EXPECT_EQ(annexBNalOffsets(stream.data(), stream.size()), (std::vector<std::size_t>{4, 9}));
  EXPECT_TRUE(annexBNalOffsets(stream.data(), 3).empty());
  // H.264 keeps the type in the low five bits, so 0x67 gives 7. HEVC keeps it in the six bits
  // above the lowest, so 0x40 gives 32.
  EXPECT_EQ(nalType(0x67, VideoCodec::h264), 7);
  EXPECT_EQ(nalType(0x40, VideoCodec::hevc), 32);
  EXPECT_TRUE(isParameterSetNal(33, VideoCodec::hevc));
  EXPECT_TRUE(isParameterSetNal(8, VideoCodec::h264));
  EXPECT_TRUE(isIdrNal(20, VideoCodec::hevc));
  EXPECT_FALSE(isIdrNal(1, VideoCodec::h264));
}

TEST(VideoPacket, Pings) {
  EXPECT_EQ(udp::buildLegacyPingPacket(), (Bytes{'P', 'I', 'N', 'G'}));
  const Bytes payload(16, 0xAB);
  const Bytes ping = udp::buildPingPacket(payload, 0x01020304);
  ASSERT_EQ(ping.size(), 20u);
  // The counter follows the 16 payload bytes, highest byte first.
  EXPECT_EQ(Bytes(ping.end() - 4, ping.end()), (Bytes{1, 2, 3, 4}));
}

TEST(VideoFec, RecoverBlockRebuildsLostDataShards) {
  std::vector<Bytes> shards;
  for (int i = 0; i < 6; ++i) shards.push_back(Bytes(48, static_cast<std::uint8_t>(i * 17 + 3)));
  shards.resize(9);
  ASSERT_TRUE(rsEncodeShards(6, 3, 48, shards));
  const auto original = shards;
  // Three losses against three parity shards is the most that this block can bear.
  for (int lost : {0, 2, 5}) shards[static_cast<std::size_t>(lost)].clear();
  // Must agree with the shards cleared above: false at 0, 2 and 5, true for the parity at 6 to 8.
  std::vector<bool> present{false, true, false, true, true, false, true, true, true};
  ASSERT_TRUE(recoverBlock(6, 3, 48, shards, present));
  for (int j = 0; j < 6; ++j) {
    // Only the payload is compared; the 16 bytes in front of it are left out of the check.
    EXPECT_EQ(
        Bytes(shards[static_cast<std::size_t>(j)].begin() + 16, shards[static_cast<std::size_t>(j)].end()),
        Bytes(original[static_cast<std::size_t>(j)].begin() + 16,
              original[static_cast<std::size_t>(j)].end()));
  }
  // Five shards are present where six are needed, so recovery has to report failure.
  std::vector<bool> tooFew{false, false, false, false, true, true, true, true, true};
  EXPECT_FALSE(recoverBlock(6, 3, 48, shards, tooFew));
  EXPECT_FALSE(recoverBlock(0, 3, 48, shards, present));
  // Four shards are passed where 6 + 3 are expected. The heap object gives the encoder a
  // modifiable argument that lives until the end of the statement.
  EXPECT_FALSE(rsEncodeShards(6, 3, 48, *std::make_unique<std::vector<Bytes>>(4)));
}

TEST(FrameAssembler, CompletesWithoutDecodingAndIgnoresLateParity) {
  FrameAssembler a(VideoCodec::h264, 2, 0);
  const Bytes au = sampleAu(700);
  auto dgs = makeFrame(1, au, 256, {3}, 20, 5, 90000);
  std::optional<AssembledFrame> out;
  for (int i = 0; i < 3; ++i) {
    // The third data shard completes the frame without any parity. The parity shard offered
    // afterwards must neither deliver it again nor count as a new, abandoned frame.
    out = offer(a, dgs[{0, i}]);
    if (i < 2) {
      EXPECT_FALSE(out);
    }
  }
  ASSERT_TRUE(out);
  // Equality shows that the eight header bytes were removed and the zero fill of the last shard
  // was cut off.
  EXPECT_EQ(out->data, au);
  EXPECT_EQ(out->frameType, 1);
  EXPECT_FALSE(out->usedFec);
  // The timestamp runs at 90 kHz, so 90000 ticks are one second, or 1000000 microseconds.
  EXPECT_EQ(out->ptsUs, 1000000u);
  EXPECT_EQ(out->hostLatency, 20);
  EXPECT_FALSE(offer(a, dgs[{0, 3}]));
  EXPECT_EQ(a.abandonedFrames(), 0);
}

TEST(FrameAssembler, RecoversMissingShardsAcrossBlocks) {
  FrameAssembler a(VideoCodec::hevc, 2, 0);
  const Bytes au = sampleAu(5000);
  auto dgs = makeFrame(4, au, 512, {4, 3, 3}, 25, 1);
  // Every block has two parity shards. Block 0 loses one data shard, block 1 none, and block 2
  // loses two, which leaves it one data and two parity shards: exactly the three it needs.
  dgs.erase({0, 1});
  dgs.erase({2, 0});
  dgs.erase({2, 2});
  std::optional<AssembledFrame> out;
  // The map is walked block by block in shard order, so the frame can complete only with the last
  // datagram of block 2.
  for (auto& [id, dg] : dgs) {
    if (auto f = offer(a, dg)) out = std::move(f);
  }
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data, au);
  EXPECT_TRUE(out->usedFec);
  EXPECT_EQ(out->frameType, 0);
}

TEST(FrameAssembler, NewerFrameAbandonsIncompleteOneAndOldPacketsAreIgnored) {
  FrameAssembler a(VideoCodec::h264, 2, 0);
  auto first = makeFrame(1, sampleAu(600), 256, {3}, 20);
  auto second = makeFrame(2, sampleAu(600, 9), 256, {3}, 20);
  EXPECT_FALSE(offer(a, first[{0, 0}]));
  EXPECT_FALSE(offer(a, first[{0, 2}]));  // data shard 1 lost, no parity
  EXPECT_EQ(a.abandonedFrames(), 0);
  // The first packet of a higher frame index is what gives up the open frame; until then the gap
  // alone counts for nothing.
  EXPECT_FALSE(offer(a, second[{0, 0}]));
  EXPECT_EQ(a.abandonedFrames(), 1);
  EXPECT_FALSE(offer(a, first[{0, 3}]));  // late packet of the abandoned frame
  EXPECT_FALSE(offer(a, second[{0, 1}]));
  EXPECT_TRUE(offer(a, second[{0, 2}]));
  // A repeat from a frame already delivered is ignored and leaves the abandoned count at 1.
  EXPECT_FALSE(offer(a, second[{0, 0}]));  // finished frame
  EXPECT_EQ(a.abandonedFrames(), 1);
}

TEST(FrameAssembler, ZeroUsedLengthTakesWholePayload) {
  FrameAssembler a(VideoCodec::h264, 2, 0);
  // With the eight header bytes the unit fills two shards of 256 exactly, so taking the whole
  // payload adds no padding to it.
  const Bytes au = sampleAu(256 * 2 - 8);
  auto dgs = makeFrame(1, au, 256, {2}, 20, 2, 90000, false);
  EXPECT_FALSE(offer(a, dgs[{0, 0}]));
  auto out = offer(a, dgs[{0, 1}]);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data, au);
  EXPECT_EQ(out->frameType, 1);
}

TEST(FrameAssembler, OversizedGeometryIsIgnoredBeforeAllocation) {
  FrameAssembler a(VideoCodec::h264, 2, 0);
  Bytes dg(32 + 64, 0);
  dg[0] = 0x90;
  // Both values fit their header fields, 1000 in ten bits and 200 in eight, so the parser accepts
  // the packet and the assembler has to refuse the size.
  putLe32(dg.data() + 20, 1);
  putLe32(dg.data() + 28, 1000u << 22 | 0u << 12 | 200u << 4);  // 1000 data + 2000 parity
  EXPECT_FALSE(offer(a, dg));
  // The frame stays open and is given up by the next one, like any frame that cannot complete.
  auto next = makeFrame(2, sampleAu(60), 64, {1}, 20);
  EXPECT_TRUE(offer(a, next[{0, 0}]));
  EXPECT_EQ(a.abandonedFrames(), 1);
}

// Members are destroyed in reverse order, so the receiver goes first, while the link state,
// listener and counter it uses still exist.
struct ReceiverFixture {
  ManualDatagramTransport::Shared link;
  RecordingListener listener;
  int idrRequests = 0;
  std::unique_ptr<VideoReceiver> receiver;

  explicit ReceiverFixture(VideoReceiverConfig config = {}) {
    config.host = "127.0.0.1";
    config.port = 47998;
    // The callback captures this, so a fixture must stay where it was constructed.
    receiver = std::make_unique<VideoReceiver>(std::move(config), &listener, [this] { ++idrRequests; });
    receiver->setTransport(std::make_unique<ManualDatagramTransport>(link));
  }
  // Calls the datagram handler directly on the test's thread, so the outcome can be checked as
  // soon as feed() returns.
  void feed(const Bytes& dg) { link.handler(dg.data(), dg.size()); }
};

TEST(VideoReceiver, PingsCarryPayloadAndCountRestartsOnNewPayload) {
  ReceiverFixture f;
  ASSERT_TRUE(f.receiver->start());
  // The manual transport does nothing by itself: posted work and timers run only when the test
  // calls them, so no real 500 ms pass.
  ManualDatagramTransport::runPosted(f.link);
  f.link.timers.at(0)();
  ASSERT_EQ(f.link.sent.size(), 2u);
  EXPECT_EQ(f.link.sent[0], udp::buildLegacyPingPacket());
  const Bytes payload(16, 0x42);
  f.receiver->setPingPayload(payload);
  ManualDatagramTransport::runPosted(f.link);
  f.link.timers.at(0)();
  f.link.timers.at(0)();
  // Two legacy pings have already gone out, yet the number in the first ping with the payload is
  // 0.
  EXPECT_EQ(f.link.sent[2], udp::buildPingPacket(payload, 0));
  EXPECT_EQ(f.link.sent[3], udp::buildPingPacket(payload, 1));
  EXPECT_TRUE(f.listener.hasLog("video-rx: 500ms ping + RTP receive on 127.0.0.1:47998"));
  // A payload of 15 bytes instead of 16 is not used, and the pings return to the legacy form.
  f.receiver->setPingPayload(Bytes(15, 1));
  ManualDatagramTransport::runPosted(f.link);
  f.link.timers.at(0)();
  EXPECT_EQ(f.link.sent.back(), udp::buildLegacyPingPacket());
}

TEST(VideoReceiver, TransportFailureFailsStart) {
  ReceiverFixture f;
  // Has to be set before start(), which opens the transport.
  f.link.openResult = false;
  EXPECT_FALSE(f.receiver->start());
  EXPECT_TRUE(f.listener.hasLog("video-rx: transport failed to open"));
}

TEST(VideoReceiver, DeliversUnitsCountsBytesAndRequestsIdrOnLoss) {
  ReceiverFixture f;
  ASSERT_TRUE(f.receiver->start());
  const Bytes au = sampleAu(900);
  auto one = makeFrame(1, au, 256, {4}, 20, 2);
  std::uint64_t bytes = 0;
  for (int i = 0; i < 4; ++i) {
    f.feed(one[{0, i}]);
    bytes += one[{0, i}].size();
  }
  auto two = makeFrame(2, au, 256, {4}, 20);
  f.feed(two[{0, 0}]);
  auto three = makeFrame(3, au, 256, {4}, 20);
  // Frame 2 has only one of its four data shards, so the first datagram of frame 3 abandons it.
  // That one loss accounts for the single drop and the single IDR request below.
  f.feed(three[{0, 0}]);
  bytes += two[{0, 0}].size() + three[{0, 0}].size();
  // Too short to parse, but still part of the received total: six datagrams of 288 bytes and these
  // 10 make 1738.
  f.feed(Bytes(10, 0));
  bytes += 10;

  const auto units = f.listener.units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes, au);
  EXPECT_EQ(units[0].frameType, 1);
  EXPECT_EQ(units[0].frameNumber, 1u);
  // The fixture's configuration sets no codec, so this is the default one.
  EXPECT_EQ(units[0].codec, static_cast<int>(VideoCodec::hevc));
  EXPECT_TRUE(f.listener.hasLog("video-rx: first frame assembled (frame=1 type=IDR bytes=900)"));
  EXPECT_EQ(f.idrRequests, 1);
  EXPECT_TRUE(f.listener.hasLog("video-rx: frame loss — IDR requested (drop#1)"));
  EXPECT_EQ(f.receiver->droppedFrames(), 1u);
  EXPECT_EQ(f.receiver->framesAssembled(), 1u);
  EXPECT_EQ(f.receiver->totalBytes(), bytes);
  // The header's 20 is in tenths of a millisecond.
  EXPECT_DOUBLE_EQ(f.receiver->avgHostLatencyMs(), 2.0);
}

// A recorder sees each rebuilt frame once, after its first datagram, with the time recovery took; a frame
// that never completes leaves nothing.
TEST(VideoReceiver, ReportsEachRebuiltFrameToAnInstalledTraceRecorder) {
  struct Recorder final : FrameTraceRecorder {
    std::vector<std::tuple<std::uint64_t, FrameMoment, Clock::time_point>> marks;
    std::vector<std::tuple<std::uint32_t, std::uint64_t, Clock::duration>> frames;
    void mark(std::uint64_t pts, FrameMoment moment, Clock::time_point at) override {
      marks.emplace_back(pts, moment, at);
    }
    void frame(std::uint32_t number, std::uint64_t pts, Clock::duration fec) override {
      frames.emplace_back(number, pts, fec);
    }
  } recorder;
  ReceiverFixture f;
  ASSERT_TRUE(f.receiver->start());
  // The recorder is installed for all receivers and is a local variable, so it has to be removed
  // before the test returns. No ASSERT stands between the two calls, as it could return early.
  FrameTrace::install(&recorder);
  const Bytes au = sampleAu(900);
  // Frame 1 whole; frame 2 without its first data shard (rebuilt from parity); frame 3 never completes.
  auto one = makeFrame(1, au, 256, {4}, 20, 2, 90000);
  for (int i = 0; i < 4; ++i) f.feed(one[{0, i}]);
  auto two = makeFrame(2, au, 256, {4}, 20, 1, 91500);
  // Shards 1 to 4 are three data shards and the first parity shard, just the four that the block
  // needs.
  for (int i = 1; i < 5; ++i) f.feed(two[{0, i}]);
  auto three = makeFrame(3, au, 256, {4}, 20, 1, 93000);
  f.feed(three[{0, 0}]);
  FrameTrace::install(nullptr);
  // Arrives with no recorder installed, which the receiver must also cope with in the middle of a
  // frame.
  f.feed(three[{0, 1}]);

  ASSERT_EQ(recorder.frames.size(), 2u);
  EXPECT_EQ(std::get<0>(recorder.frames[0]), 1u);
  EXPECT_EQ(std::get<1>(recorder.frames[0]), 1'000'000u);  // 90000 ticks of 90 kHz
  EXPECT_EQ(std::get<2>(recorder.frames[0]), FrameTraceRecorder::Clock::duration{});
  EXPECT_EQ(std::get<0>(recorder.frames[1]), 2u);
  // 91500 ticks are 1016666.67 microseconds, and the fraction is dropped.
  EXPECT_EQ(std::get<1>(recorder.frames[1]), 1'016'666u);
  EXPECT_GT(std::get<2>(recorder.frames[1]), FrameTraceRecorder::Clock::duration{});
  // Frame 3's first datagram came while the recorder was installed, yet there are marks for two
  // frames only: a frame's first-datagram mark is not reported until the frame is rebuilt.
  ASSERT_EQ(recorder.marks.size(), 4u);
  for (std::size_t frame = 0; frame < 2; ++frame) {
    const auto& [firstPts, first, firstAt] = recorder.marks[frame * 2];
    const auto& [assembledPts, assembled, assembledAt] = recorder.marks[frame * 2 + 1];
    EXPECT_EQ(first, FrameMoment::firstDatagram);
    EXPECT_EQ(assembled, FrameMoment::assembled);
    EXPECT_EQ(firstPts, std::get<1>(recorder.frames[frame]));
    EXPECT_EQ(assembledPts, firstPts);
    EXPECT_LE(firstAt, assembledAt);
  }
}

// Lays out the 32-byte header in clear, the 12-byte iv, the little-endian frame index, the tag and
// then the sealed payload. The receiver can read the frame index without decrypting.
Bytes encryptDatagram(const Bytes& clear, const Bytes& key, std::uint32_t frameIndex, bool breakTag = false) {
  const Bytes iv(12, 0x5A);
  const auto sealed = crypto::aesGcmEncrypt(Bytes(clear.begin() + 32, clear.end()), key, iv);
  Bytes out(clear.begin(), clear.begin() + 32);
  out.insert(out.end(), iv.begin(), iv.end());
  Bytes idx(4);
  putLe32(idx.data(), frameIndex);
  out.insert(out.end(), idx.begin(), idx.end());
  Bytes tag = sealed.tag;
  // One flipped bit is enough to make GCM authentication fail while the datagram keeps its valid
  // layout.
  if (breakTag) tag[0] ^= 1;
  out.insert(out.end(), tag.begin(), tag.end());
  out.insert(out.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  return out;
}

TEST(VideoReceiver, EncryptedDatagrams) {
  const Bytes key(16, 0x11);
  VideoReceiverConfig config;
  config.encrypted = true;
  config.key = key;
  ReceiverFixture f(config);
  ASSERT_TRUE(f.receiver->start());
  const Bytes au = sampleAu(300);
  auto frame = makeFrame(5, au, 128, {3}, 20);
  f.feed(Bytes(64, 0));                                  // header only
  f.feed(encryptDatagram(frame[{0, 0}], key, 5, true));  // wrong tag
  // The same shard again, now intact. The frame can complete only if the rejected copy left no
  // trace in the assembler.
  f.feed(encryptDatagram(frame[{0, 0}], key, 5));
  f.feed(encryptDatagram(frame[{0, 1}], key, 5));
  auto stale = makeFrame(3, au, 128, {3}, 20);
  f.feed(encryptDatagram(stale[{0, 0}], key, 3));  // below the open frame: dropped unread
  f.feed(encryptDatagram(frame[{0, 2}], key, 5));
  const auto units = f.listener.units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes, au);
  // Neither the rejected datagrams nor the stale one may be taken for a frame loss.
  EXPECT_EQ(f.idrRequests, 0);
}

}  // namespace
}  // namespace quarro::client::video
