// The media receive paths in steady state: no heap allocation per datagram (video keeps one per assembled
// frame, the decode unit's own bytes; audio none at all).
#include <gtest/gtest.h>

#include <opus.h>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

#include "quarro/client/audio/AudioFec.hpp"
#include "quarro/client/audio/AudioReceiver.hpp"
#include "quarro/client/video/VideoFec.hpp"
#include "quarro/client/video/VideoPacket.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

namespace {

// Checks that feeding datagrams to the receivers costs no more heap allocations than expected. The
// replaced global operators route ordinary `new` through `allocate`, which counts only while this
// thread's flag is set, and `allocationsDuring` sets it around one piece of work. Both tests build
// their datagrams first, feed part of them uncounted so the receiver reaches its steady state,
// then count the rest. Some data is left out on purpose, so recovery from parity is measured too.
thread_local bool counting = false;
std::atomic<long> allocations{0};

void* allocate(std::size_t n) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  // `malloc(0)` may return null, which here would pass for exhausted memory and throw, so an empty
  // request takes one byte.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace quarro::client {
namespace {

// Heap allocations made by `work` on this thread.
template <class F>
long allocationsDuring(F&& work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations.load();
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
  // Low byte first: 512 becomes 00 02 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The datagrams of one single-block frame of 4 data and 2 parity shards of 512 bytes.
std::vector<Bytes> videoFrame(std::uint32_t frameIndex) {
  constexpr int kData = 4;
  constexpr int kParity = 2;
  constexpr std::size_t kPayload = 512;
  Bytes frame(kData * kPayload, 0);
  frame[0] = frameIndex % 10 == 1 ? 2 : 1;
  putLe32(frame.data() + 4, static_cast<std::uint32_t>(kPayload));
  // Starts at 8 to leave the bytes set above alone; adding the index gives each frame different
  // contents.
  for (std::size_t i = 8; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + frameIndex);
  std::vector<Bytes> shards;
  for (int j = 0; j < kData; ++j) {
    // Parity is computed over 528 bytes a shard: 16 zeros and then 512 of the frame. The zeros are
    // left off again when the datagram is built.
    Bytes s(16, 0);
    s.insert(s.end(), frame.begin() + static_cast<std::ptrdiff_t>(j * kPayload),
             frame.begin() + static_cast<std::ptrdiff_t>((j + 1) * kPayload));
    shards.push_back(std::move(s));
  }
  shards.resize(kData + kParity);
  EXPECT_TRUE(video::rsEncodeShards(kData, kParity, kPayload + 16, shards));
  std::vector<Bytes> out;
  for (int i = 0; i < kData + kParity; ++i) {
    Bytes dg(32, 0);
    dg[0] = 0x90;
    dg[7] = static_cast<std::uint8_t>(frameIndex);
    putLe32(dg.data() + 20, frameIndex);
    // Shard 5 gives 0x01005140: 4 data shards from bit 22, the shard index from bit 12 and 20 from
    // bit 4.
    putLe32(dg.data() + 28, std::uint32_t{kData} << 22 | static_cast<std::uint32_t>(i) << 12 | 20u << 4);
    dg.insert(dg.end(), shards[static_cast<std::size_t>(i)].begin() + 16,
              shards[static_cast<std::size_t>(i)].end());
    out.push_back(std::move(dg));
  }
  return out;
}

TEST(StreamReceiveAllocations, VideoAllocatesOnlyEachFramesBytes) {
  video::VideoReceiverConfig config;
  config.codec = VideoCodec::h264;
  config.minParity = 2;
  video::VideoReceiver receiver(std::move(config), nullptr, {});
  std::vector<std::vector<Bytes>> frames;
  for (std::uint32_t f = 1; f <= 40; ++f) frames.push_back(videoFrame(f));
  // Every other frame loses a data shard and is rebuilt from parity.
  const auto feed = [&](std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f) {
      for (std::size_t i = 0; i < frames[f].size(); ++i) {
        // Index 9 drops shard 1 and index 11 drops shard 3, always one of the four data shards,
        // leaving five datagrams of six.
        if (f % 2 == 1 && i == f % 4) continue;
        receiver.onDatagram(frames[f][i].data(), frames[f][i].size());
      }
    }
  };
  // Ten frames, five of them rebuilt, let the receiver do its first-time allocations before
  // counting starts.
  feed(0, 10);
  ASSERT_EQ(receiver.framesAssembled(), 10u);
  const long n = allocationsDuring([&] { feed(10, 40); });
  EXPECT_EQ(receiver.framesAssembled(), 40u);
  // One allocation a frame is allowed. The 30 frames bring 165 datagrams, so one a datagram would
  // fail clearly.
  EXPECT_LE(n, 30) << "30 frames of 5 or 6 datagrams";
}

Bytes audioPacket(std::uint8_t type, std::uint16_t seq, const Bytes& payload) {
  // Sequence number high byte first: 799 is stored as 03 1F.
  Bytes p{0x80, type, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0, 0, 0, 0, 0, 0,
          0,    0};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

TEST(StreamReceiveAllocations, AudioAllocatesNothingPerDatagram) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  ASSERT_NE(encoder, nullptr);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
  opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
  std::vector<Bytes> datagrams;
  for (std::uint16_t base = 0; base < 800; base += 4) {
    std::vector<Bytes> shards;
    for (std::uint16_t seq = base; seq < base + 4; ++seq) {
      std::vector<opus_int16> pcm(480);
      for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<opus_int16>((i * 97 + seq) % 2000);
      std::uint8_t packet[400];
      const int n = opus_encode(encoder, pcm.data(), 240, packet, sizeof packet);
      shards.push_back(audioPacket(97, seq, Bytes(packet, packet + n)));
    }
    std::size_t size = 0;
    for (const auto& s : shards) size = std::max(size, s.size());
    // Parity needs shards of equal length, so shorter packets are padded with zeros to the
    // longest.
    for (auto& s : shards) s.resize(size, 0);
    shards.resize(6);
    ASSERT_TRUE(audio::audioRsEncode(size, shards));
    for (int slot = 0; slot < 4; ++slot) {
      // One data packet in every other block is lost and rebuilt from parity.
      if (base % 8 == 4 && slot == 1) continue;
      // The block at 4 sends packets 4, 6 and 7, then its two parity datagrams.
      datagrams.push_back(shards[static_cast<std::size_t>(slot)]);
    }
    for (int i = 0; i < 2; ++i) {
      Bytes fec(24, 0);
      fec[1] = 127;
      fec[12] = static_cast<std::uint8_t>(4 + i);
      fec[14] = static_cast<std::uint8_t>(base >> 8);
      fec[15] = static_cast<std::uint8_t>(base);
      fec.insert(fec.end(), shards[static_cast<std::size_t>(4 + i)].begin(),
                 shards[static_cast<std::size_t>(4 + i)].end());
      datagrams.push_back(std::move(fec));
    }
  }
  opus_encoder_destroy(encoder);

  audio::AudioReceiverConfig config;
  config.warmupFrames = 0;
  audio::AudioReceiver receiver(std::move(config), nullptr);
  // 200 blocks alternate between six and five datagrams, 1100 in all, so half is 550 and ends
  // exactly on a block boundary.
  const std::size_t half = datagrams.size() / 2;
  for (std::size_t i = 0; i < half; ++i) receiver.onDatagram(datagrams[i].data(), datagrams[i].size());
  ASSERT_GT(receiver.fecRecoveries(), 0);
  const int emitted = receiver.framesEmitted();
  const long n = allocationsDuring([&] {
    for (std::size_t i = half; i < datagrams.size(); ++i)
      receiver.onDatagram(datagrams[i].data(), datagrams[i].size());
  });
  // The second half carries 400 packets, 50 of them only through parity; the check on lost frames
  // covers those.
  EXPECT_GT(receiver.framesEmitted(), emitted + 300);
  EXPECT_EQ(receiver.framesLost(), 0);
  EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace quarro::client
