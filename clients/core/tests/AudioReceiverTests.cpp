// Audio packet parsing, 4 + 2 FEC, in-order release with the loss window, and the receiver's warm-up,
// concealment and decryption.
#include <gtest/gtest.h>

#include <opus.h>

#include <algorithm>
#include <functional>

#include "ManualDatagramTransport.hpp"
#include "quarro/client/audio/AudioFec.hpp"
#include "quarro/client/audio/AudioPacket.hpp"
#include "quarro/client/audio/AudioReassembler.hpp"
#include "quarro/client/audio/AudioReceiver.hpp"
#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/video/PingPacket.hpp"
#include "quarro/testing/FakeAudioHost.hpp"

namespace quarro::client::audio {
namespace {

using testing::ManualDatagramTransport;
using testing::RecordingListener;

// Builds a 12-byte RTP header with payload type 97 and then the payload. The sequence number goes
// high byte first into bytes 2 and 3, so 0x1234 becomes 0x12, 0x34; timestamp and source id stay
// zero.
Bytes dataPacket(std::uint16_t seq, const Bytes& payload) {
  Bytes p{0x80, 97, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0, 0, 0, 0, 0, 0,
          0,    0};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// A parity packet has 24 header bytes: the RTP header with type 127, then 12 more holding the
// shard index at byte 12 and the block's first sequence number, high byte first, at bytes 14 and
// 15. The RTP sequence itself stays 0, so a block can only be found through base.
Bytes fecPacket(int index, std::uint16_t base, const Bytes& parity) {
  Bytes p(24, 0);
  p[0] = 0x80;
  p[1] = 127;
  p[12] = static_cast<std::uint8_t>(index);
  p[14] = static_cast<std::uint8_t>(base >> 8);
  p[15] = static_cast<std::uint8_t>(base);
  p.insert(p.end(), parity.begin(), parity.end());
  return p;
}

// Records what a reassembler releases, in order. A lost frame arrives as a null pointer and is
// stored as empty bytes with the flag set.
struct Released {
  std::vector<std::pair<Bytes, bool>> frames;
  // The callback captures this, so the Released object must outlive the reassembler and must not
  // move.
  AudioReassembler make(int window = 8) {
    return AudioReassembler([this](const std::uint8_t* b, std::size_t n,
                                   bool lost) { frames.emplace_back(b ? Bytes(b, b + n) : Bytes{}, lost); },
                            window);
  }
};

// A fill of 0 means "use the low byte of the sequence number", which lets a test recognise each
// frame by its content.
void offer(AudioReassembler& r, std::uint16_t seq, std::uint8_t fill = 0) {
  const Bytes p = dataPacket(seq, Bytes(4, fill ? fill : static_cast<std::uint8_t>(seq)));
  r.offerData(seq, p.data(), p.size());
}

TEST(AudioPacket, Parse) {
  const Bytes data = dataPacket(0x1234, {1, 2, 3});
  const auto d = parseAudioPacket(data.data(), data.size());
  ASSERT_TRUE(d.valid);
  EXPECT_FALSE(d.isFec);
  EXPECT_EQ(d.rtpSequence, 0x1234);
  EXPECT_EQ(d.payloadLength, 3u);
  EXPECT_EQ(d.packetLength, data.size());
  const Bytes fec = fecPacket(5, 0x0100, {9, 9});
  const auto f = parseAudioPacket(fec.data(), fec.size());
  ASSERT_TRUE(f.valid);
  EXPECT_TRUE(f.isFec);
  EXPECT_EQ(f.fecShardIndex, 5);
  EXPECT_EQ(f.baseSequence, 0x0100);
  EXPECT_EQ(f.payloadLength, 2u);
  // One byte short of the 24-byte parity header; the next check is one short of the 12-byte RTP
  // header.
  EXPECT_FALSE(parseAudioPacket(fec.data(), 23).valid);
  EXPECT_FALSE(parseAudioPacket(data.data(), 11).valid);
  Bytes other = data;
  // Type 96 is neither data (97) nor parity (127), so the packet is refused although its length is
  // fine.
  other[1] = 96;
  EXPECT_FALSE(parseAudioPacket(other.data(), other.size()).valid);
}

TEST(AudioFec, FixedMatrixRoundTrip) {
  std::vector<Bytes> shards;
  for (int i = 0; i < 4; ++i) shards.push_back(Bytes(20, static_cast<std::uint8_t>(0x30 + i * 7)));
  // Adds two empty slots, 4 and 5, for the encoder to fill with parity.
  shards.resize(6);
  ASSERT_TRUE(audioRsEncode(20, shards));
  const auto original = shards;
  shards[1].clear();
  shards[3].clear();
  // The flags say which shards are present. Two data shards are gone and both parity shards are
  // there, the most that 4 + 2 can repair.
  ASSERT_TRUE(recoverAudioBlock(20, shards, {true, false, true, false, true, true}));
  EXPECT_EQ(shards[1], original[1]);
  EXPECT_EQ(shards[3], original[3]);
  // Three shards are missing against two parity shards, so recovery refuses. The next call refuses
  // a shard length of 0.
  EXPECT_FALSE(recoverAudioBlock(20, shards, {true, false, false, false, true, true}));
  EXPECT_FALSE(recoverAudioBlock(0, shards, {true, true, true, false, true, true}));
  // The encoder wants exactly the six slots of a 4 + 2 block and refuses five.
  std::vector<Bytes> five(5);
  EXPECT_FALSE(audioRsEncode(20, five));
}

TEST(AudioReassembler, ReleasesInOrderAcrossSequenceWrap) {
  // Nothing lost, or one packet lost on either side of the wrap: every frame comes out once, in order.
  for (const int lostSeq : {-1, 65534, 65535, 0, 1}) {
    SCOPED_TRACE(lostSeq);
    Released out;
    auto r = out.make();
    for (int i = 0; i < 40; ++i) {
      // Runs from 65520 to 65535 and then from 0 to 23, because the cast wraps the sum.
      const auto seq = static_cast<std::uint16_t>(65520 + i);
      if (seq != lostSeq) offer(r, seq);
    }
    // A lost packet still yields an entry, so the count is 40 in each pass. The last sequence, 23,
    // lies far enough past each lost one to push it out of the window of 8.
    ASSERT_EQ(out.frames.size(), 40u);
    for (std::size_t i = 0; i < out.frames.size(); ++i) {
      const auto seq = static_cast<std::uint16_t>(65520 + i);
      EXPECT_EQ(out.frames[i].second, seq == lostSeq) << seq;
      EXPECT_EQ(out.frames[i].first, seq == lostSeq ? Bytes{} : Bytes(4, static_cast<std::uint8_t>(seq)))
          << seq;
    }
    EXPECT_EQ(r.framesLost(), lostSeq < 0 ? 0 : 1);
  }
}

TEST(AudioReassembler, MissingFrameIsLostOnlyBeyondTheWindow) {
  Released out;
  auto r = out.make();
  // The first packet sets the starting point even in the middle of a block: 10 is released at
  // once, and 12 then waits for 11.
  offer(r, 10);
  offer(r, 12);
  EXPECT_EQ(out.frames.size(), 1u);
  for (std::uint16_t seq = 13; seq < 20; ++seq) offer(r, seq);
  EXPECT_EQ(out.frames.size(), 1u);  // 19 - 11 = 8: still inside the window
  // 20 - 11 = 9 exceeds the window of 8, so 11 is given up and 12 to 20 follow at once. That makes
  // 1 + 1 + 9 = 11 frames.
  offer(r, 20);
  ASSERT_GE(out.frames.size(), 3u);
  EXPECT_TRUE(out.frames[1].second);
  EXPECT_TRUE(out.frames[1].first.empty());
  EXPECT_FALSE(out.frames[2].second);
  EXPECT_EQ(r.framesLost(), 1);
  EXPECT_EQ(out.frames.size(), 11u);
}

TEST(AudioReassembler, ParityRebuildsMissingFrameInPlace) {
  Released out;
  auto r = out.make();
  std::vector<Bytes> shards;
  // Blocks start at multiples of 4, so 8 to 11 form one. The shards are whole packets, RTP header
  // included, and parity therefore covers the header too.
  for (std::uint16_t s = 8; s < 12; ++s)
    shards.push_back(dataPacket(s, Bytes(6, static_cast<std::uint8_t>(s * 3))));
  shards.resize(6);
  ASSERT_TRUE(audioRsEncode(shards[0].size(), shards));
  r.offerData(8, shards[0].data(), shards[0].size());
  r.offerData(10, shards[2].data(), shards[2].size());
  r.offerData(11, shards[3].data(), shards[3].size());
  // Only 8 has come out. 10 and 11 are held back behind the missing 9.
  EXPECT_EQ(out.frames.size(), 1u);
  r.offerFec(0, 8, shards[4].data(), shards[4].size());  // index 0: ignored
  r.offerFec(6, 8, shards[4].data(), shards[4].size());  // index 6: ignored
  EXPECT_EQ(out.frames.size(), 1u);
  r.offerFec(4, 8, shards[4].data(), shards[4].size());
  // The single parity shard completes the block: 9 is rebuilt, and 9, 10 and 11 join the 8
  // released before.
  ASSERT_EQ(out.frames.size(), 4u);
  // Packet 9 was filled with 9 * 3 = 27, so this is the lost payload itself, without its header.
  EXPECT_EQ(out.frames[1].first, Bytes(6, 27));
  EXPECT_FALSE(out.frames[1].second);
  EXPECT_EQ(r.fecRecoveries(), 1);
  const std::size_t before = out.frames.size();
  r.offerFec(5, 8, shards[5].data(), shards[5].size());  // block already released
  EXPECT_EQ(out.frames.size(), before);
  // A fully released block is dropped, and late parity must not bring it back.
  EXPECT_EQ(r.blockCount(), 0u);
}

TEST(AudioReassembler, ShortPacketsAndPrune) {
  Released out;
  auto r = out.make();
  // Twelve bytes are a header with no payload, which is ignored and does not set the starting
  // point. Thirteen is the shortest packet that counts.
  const Bytes twelve = dataPacket(0, {});
  r.offerData(0, twelve.data(), twelve.size());
  EXPECT_TRUE(out.frames.empty());
  const Bytes thirteen = dataPacket(0, {0xAA});
  r.offerData(0, thirteen.data(), thirteen.size());
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0].first, Bytes{0xAA});
  offer(r, 5);
  offer(r, 9);
  // Packets 0, 5 and 9 belong to the blocks starting at 0, 4 and 8. Block 0 is still held although
  // its first frame is out, since 1 to 3 have not come.
  EXPECT_EQ(r.blockCount(), 3u);
  // Removes the blocks starting at 0 and 4 and keeps the one starting at 8.
  r.pruneBefore(8);
  EXPECT_EQ(r.blockCount(), 1u);
}

// A reassembler fed packet by packet that notes the most blocks it ever held and the most frames one packet
// made it release: what a peer can make it keep and do at once.
struct Watched {
  // Has to be declared before r: members are initialised in this order, and r is built by
  // out.make() and keeps a pointer to out.
  Released out;
  AudioReassembler r = out.make();
  std::size_t mostBlocks = 0;
  std::size_t mostReleasedByOnePacket = 0;

  // Runs one feed and updates both maxima from the state after it, so each call must offer just
  // one packet for the per-packet figure to hold.
  template <class F>
  void watch(F&& feed) {
    const std::size_t before = out.frames.size();
    feed();
    mostBlocks = std::max(mostBlocks, r.blockCount());
    mostReleasedByOnePacket = std::max(mostReleasedByOnePacket, out.frames.size() - before);
  }
  void data(std::uint16_t seq) {
    watch([&] { offer(r, seq); });
  }
  void stream(std::uint16_t from, int count) {
    for (int i = 0; i < count; ++i) data(static_cast<std::uint16_t>(from + i));
  }
  void parity(int index, std::uint16_t base, const Bytes& shard) {
    watch([&] { r.offerFec(index, base, shard.data(), shard.size()); });
  }
  // Sends the stream's own packets `from` .. `from` + 39; true when the last 30 came out as sent, in order.
  bool plays(std::uint16_t from) {
    stream(from, 40);
    if (out.frames.size() < 30) return false;
    for (int i = 0; i < 30; ++i) {
      const auto& [bytes, lost] = out.frames[out.frames.size() - 30 + static_cast<std::size_t>(i)];
      // The first 10 of the 40 packets are left out of the check, which gives the reassembler room
      // to find the stream again. The 30 after them must be intact and consecutive.
      if (lost || bytes != Bytes(4, static_cast<std::uint8_t>(from + 10 + i))) return false;
    }
    return true;
  }
};

TEST(AudioReassembler, HostileSequencesStayBoundedAndTheStreamPlaysOn) {
  // Far larger than the stream's own 16-byte packets, so the parity does not match the data in
  // length either.
  const Bytes bigShard(4000, 0x5A);
  struct Case {
    const char* name;
    std::function<std::uint16_t(Watched&)> attack;  // returns where the stream's own packets go on
    int lostAtMost;
  };
  const Case cases[] = {
      {"parity for every base before any data",
       [&](Watched& w) {
         // Covers each possible base, including those that are not multiples of 4; even bases get
         // index 4 and odd ones index 5.
         for (int base = 0; base < 65536; ++base)
           w.parity(4 + base % 2, static_cast<std::uint16_t>(base), bigShard);
         return std::uint16_t{100};
       },
       0},
      {"parity for every block ahead of the data",
       [&](Watched& w) {
         w.stream(0, 40);
         for (int base = 40; base < 65536; base += 4) {
           w.parity(4, static_cast<std::uint16_t>(base), bigShard);
           w.parity(5, static_cast<std::uint16_t>(base), bigShard);
         }
         return std::uint16_t{40};
       },
       0},
      {"one data packet far ahead",
       [](Watched& w) {
         w.stream(0, 40);
         // Sequence 40030 must not move the position, because the stream goes on at 40 and no loss
         // is allowed.
         w.data(40 + 30000);
         return std::uint16_t{40};
       },
       0},
      {"a forged packet far away after each of the stream's own",
       [](Watched& w) {
         for (int s = 0; s < 2000; ++s) {
           w.data(static_cast<std::uint16_t>(s));
           // The forged number lies 100 to 65099 ahead of s, which modulo 65536 is never nearer
           // than 100 ahead or 437 behind. It therefore cannot pass for a neighbour of the real
           // packets.
           w.data(static_cast<std::uint16_t>(s + 100 + s * 7919 % 65000));
         }
         return std::uint16_t{2000};
       },
       0},
      {"a run of forged packets far away",
       [](Watched& w) {
         w.stream(0, 40);
         // One hundred consecutive packets look like a stream that really moved, yet the old
         // numbering must still play once it continues at 40.
         w.stream(20000, 100);
         return std::uint16_t{40};
       },
       0},
      {"data scattered over every sequence number",
       [](Watched& w) {
         // 4099 is odd, so i * 4099 modulo 65536 visits each sequence number exactly once, in
         // scattered order.
         for (int i = 0; i < 65536; ++i) w.data(static_cast<std::uint16_t>(i * 4099));
         return std::uint16_t{0};
       },
       65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watched w;
    const std::uint16_t next = c.attack(w);
    EXPECT_LE(w.mostBlocks, 16u);
    EXPECT_LE(w.mostReleasedByOnePacket, 40u);
    // Read before plays(), so the limit covers the attack alone. plays() then demands 30 intact
    // frames itself.
    EXPECT_LE(w.r.framesLost(), c.lostAtMost);
    EXPECT_TRUE(w.plays(next));
  }
}

TEST(AudioReassembler, StreamThatJumpsIsFollowedWithoutABurstOfConcealment) {
  struct Case {
    std::uint16_t from, to;
    int lost;
    std::size_t mostAtOnce;
  };
  // A short gap is concealed frame by frame; past it reception starts over at the new position, also when
  // the numbering went back (the host started over) or across the wrap.
  for (const Case c :
       {Case{100, 220, 20, 12}, Case{100, 5000, 0, 1}, Case{30000, 0, 0, 1}, Case{65500, 40000, 0, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    Watched w;
    w.stream(c.from, 100);
    EXPECT_TRUE(w.plays(c.to));
    EXPECT_EQ(w.r.framesLost(), c.lost);
    EXPECT_EQ(w.mostReleasedByOnePacket, c.mostAtOnce);
  }
}

struct OpusStream {
  OpusEncoder* encoder = nullptr;
  OpusStream() {
    int error = 0;
    encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  }
  ~OpusStream() { opus_encoder_destroy(encoder); }
  // Encodes one 5 ms frame of silence: 240 samples per channel at 48000 Hz, so 480 values for
  // stereo. opus_encode takes the per-channel count.
  Bytes next() {
    std::int16_t pcm[480] = {};
    unsigned char out[400];
    const int n = opus_encode(encoder, pcm, 240, out, sizeof out);
    return Bytes(out, out + n);
  }
};

// link and listener are declared before receiver and so are destroyed after it, as the receiver
// works with both.
struct ReceiverFixture {
  ManualDatagramTransport::Shared link;
  RecordingListener listener;
  std::unique_ptr<AudioReceiver> receiver;
  explicit ReceiverFixture(int warmup = 100) {
    AudioReceiverConfig config;
    config.host = "127.0.0.1";
    config.port = 48000;
    config.warmupFrames = warmup;
    receiver = std::make_unique<AudioReceiver>(std::move(config), &listener);
    receiver->setTransport(std::make_unique<ManualDatagramTransport>(link));
  }
  // Calls the link's handler directly on the test's thread, so results can be checked as soon as
  // it returns.
  void feed(const Bytes& dg) { link.handler(dg.data(), dg.size()); }
};

TEST(AudioReceiver, WarmUpThenFramesAndConcealment) {
  ReceiverFixture f;
  ASSERT_TRUE(f.receiver->start());
  EXPECT_TRUE(f.listener.hasLog("audio-rx: 500ms ping + RTP/Opus receive on 127.0.0.1:48000"));
  OpusStream opus;
  std::uint16_t seq = 0;
  // Sequences 0 to 99 are the 100 warm-up frames and reach no listener; 100 is the first one
  // delivered.
  for (; seq < 100; ++seq) f.feed(dataPacket(seq, opus.next()));
  EXPECT_TRUE(f.listener.audio().empty());
  f.feed(dataPacket(seq++, opus.next()));
  ASSERT_EQ(f.listener.audio().size(), 1u);
  EXPECT_EQ(f.listener.audio()[0], (std::array<int, 3>{240, 2, 48000}));
  EXPECT_TRUE(f.listener.hasLog("audio-rx: first PCM frame (samples/ch=240 ch=2)"));
  // Sequence 101 never arrives; 110 pushes it out of the window and it is concealed.
  ++seq;
  // At 109 the distance to 101 is 8 and the frames still wait; at 110 it is 9 and they are
  // released.
  for (; seq <= 110; ++seq) f.feed(dataPacket(seq, opus.next()));
  EXPECT_EQ(f.receiver->framesLost(), 1);
  const auto audio = f.listener.audio();
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(audio[1][0], 240);
  // Both numbers leave out the 100 warm-up frames.
  EXPECT_EQ(f.receiver->framesDecoded(), audio.size());
}

TEST(AudioReceiver, FirstDatagramLogAndPings) {
  ReceiverFixture f;
  ASSERT_TRUE(f.receiver->start());
  // One byte is too short for any audio packet, but it still counts as the first datagram and
  // towards totalBytes().
  f.feed(Bytes{0x80});
  EXPECT_TRUE(f.listener.hasLog("audio-rx: first datagram (1 bytes, type=0, enc=0)"));
  // Runs the queued work before a ping payload is set, so the first ping has the legacy form.
  ManualDatagramTransport::runPosted(f.link);
  const Bytes payload(16, 3);
  f.receiver->setPingPayload(payload);
  ManualDatagramTransport::runPosted(f.link);
  f.link.timers.at(0)();
  ASSERT_EQ(f.link.sent.size(), 2u);
  EXPECT_EQ(f.link.sent[0], udp::buildLegacyPingPacket());
  EXPECT_EQ(f.link.sent[1], udp::buildPingPacket(payload, 0));
  EXPECT_EQ(f.receiver->totalBytes(), 1u);
}

TEST(AudioReceiver, DecryptsWithSequenceDerivedIv) {
  ReceiverFixture f(0);
  ASSERT_TRUE(f.receiver->start());
  const Bytes key(16, 0x24);
  f.receiver->setEncryption(true, key, 0x10);
  // Runs the work queued on the link before any packet is fed.
  ManualDatagramTransport::runPosted(f.link);
  OpusStream opus;
  Bytes iv(16, 0);
  // The sum fills the first four IV bytes with the high byte first, so 0x30 lands in byte 3; the
  // other twelve stay zero.
  iv[3] = 0x30;  // key id 0x10 + sequence 0x20
  const Bytes cipher = crypto::aes128CbcEncrypt(opus.next(), key, iv);
  // Same length and sequence number as the real packet, so only its content is wrong. Dropping it
  // must not use up sequence 0x20, or the genuine packet that follows would be ignored.
  f.feed(dataPacket(0x20, Bytes(cipher.size(), 0x55)));  // not decryptable: dropped
  EXPECT_TRUE(f.listener.audio().empty());
  f.feed(dataPacket(0x20, cipher));
  EXPECT_EQ(f.listener.audio().size(), 1u);
}

// Over loopback from the fake host, whose numbering wraps past 65535 a few blocks in; the packet just after
// the wrap is lost, with its block's parity (concealed) or without it (rebuilt), in the clear or encrypted
// (the IV follows the sequence number across the wrap).
TEST(AudioReceiver, PlaysOnAfterTheSequenceWrapsWithAPacketLostJustAfterIt) {
  const Bytes key(16, 0x5A);
  for (const auto& [parityLostToo, encrypted] :
       {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
    SCOPED_TRACE(parityLostToo ? "parity lost too" : "parity arrives");
    SCOPED_TRACE(encrypted ? "encrypted" : "in the clear");
    quarro::testing::FakeAudioHost host;
    const std::uint16_t port = host.start();
    RecordingListener listener;
    AudioReceiverConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.warmupFrames = 0;
    AudioReceiver receiver(std::move(config), &listener);
    if (encrypted) {
      // At sequence 65520 the sum 0xFFFFFFF0 + 0xFFF0 overflows 32 bits and leaves 0x0000FFE0. At
      // sequence 0 it is 0xFFFFFFF0 again.
      receiver.setEncryption(true, key, 0xFFFFFFF0u);  // the key id's IV word wraps around as well
      host.setEncryption(quarro::testing::FakeAudioHost::Encryption{key, 0xFFFFFFF0u});
    }
    ASSERT_TRUE(receiver.start());
    ASSERT_TRUE(host.waitForPing(std::chrono::seconds(5)));
    host.setFirstSequence(65520);
    if (parityLostToo) {
      // With parity shards 4 and 5 of the block gone as well, nothing is left to rebuild the
      // packet from.
      host.setDrops({1}, {{0, 4}, {0, 5}});
    } else {
      host.setDrops({1});
    }
    ASSERT_EQ(host.sendFrames(200), 200);  // 65520 .. 65535, then 0 .. 183
    // Reception runs beside the test, so the count is awaited. It reaches 200 in all four passes
    // because a concealed frame is emitted like a decoded one.
    ASSERT_TRUE(RecordingListener::waitFor([&] { return receiver.framesEmitted() == 200; }))
        << receiver.framesEmitted();
    EXPECT_EQ(receiver.framesLost(), parityLostToo ? 1 : 0);
    EXPECT_EQ(receiver.fecRecoveries(), parityLostToo ? 0 : 1);
    const auto audio = listener.audio();
    ASSERT_EQ(audio.size(), 200u);
    // A concealed or rebuilt frame must have the same shape as the others.
    EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](const std::array<int, 3>& f) {
      return f == std::array<int, 3>{240, 2, 48000};
    }));
    receiver.stop();
  }
}

TEST(AudioReceiver, DecoderThatCannotBeCreatedFailsStart) {
  RecordingListener listener;
  ManualDatagramTransport::Shared link;
  AudioReceiverConfig config;
  config.opus.channels = 2;
  config.opus.streams = 2;
  // Two streams of which one is coupled decode to 2 + 1 = 3 channels, while the output has 2. The
  // constructor accepts this configuration, and start() reports the failure.
  config.opus.coupledStreams = 1;
  AudioReceiver receiver(std::move(config), &listener);
  receiver.setTransport(std::make_unique<ManualDatagramTransport>(link));
  EXPECT_FALSE(receiver.start());
  EXPECT_TRUE(listener.hasLog("audio-rx: opus decoder not created (config: ch=2 streams=2)"));
}

}  // namespace
}  // namespace quarro::client::audio
