// The media receive paths in steady state, from the socket's batched receive to the receivers, plain and
// encrypted: no heap allocation per datagram (video keeps one per assembled frame, the decode unit's own
// bytes; audio none at all, Opus decoding included), OpenSSL's own allocations counted too.
#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <opus.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <thread>

#include "ManualDatagramTransport.hpp"
#include "quarro/client/audio/AudioFec.hpp"
#include "quarro/client/audio/AudioReceiver.hpp"
#include "quarro/client/crypto/Aes.hpp"
#include "quarro/client/net/transport/AsioDatagramTransport.hpp"
#include "quarro/client/video/VideoFec.hpp"
#include "quarro/client/video/VideoPacket.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};

void* allocate(std::size_t n) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

// OpenSSL allocates with malloc, out of sight of operator new: route it through the same counter.
void* cryptoMalloc(std::size_t n, const char*, int) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n);
}
void* cryptoRealloc(void* p, std::size_t n, const char*, int) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(p, n);
}
void cryptoFree(void* p, const char*, int) {
  std::free(p);
}
// Only possible before OpenSSL's first allocation, hence at static initialisation.
const bool cryptoCounted = CRYPTO_set_mem_functions(cryptoMalloc, cryptoRealloc, cryptoFree) == 1;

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

namespace asio = boost::asio;

bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Datagrams sent over loopback to a datagram transport, whose batched receive hands them to the receiver
// under test on its I/O thread; allocations are counted on that thread.
class LoopbackFeed {
 public:
  explicit LoopbackFeed(net::IDatagramTransport::DatagramHandler handle) {
    transport_.setOnDatagram([this, handle = std::move(handle)](const std::uint8_t* bytes, std::size_t n) {
      handle(bytes, n);
      delivered_.fetch_add(1);
    });
    opened_ = transport_.open("127.0.0.1", peer_.local_endpoint().port());
    const std::uint8_t hello = 1;
    transport_.send(&hello, 1);
    peer_.non_blocking(true);
    std::uint8_t got = 0;
    opened_ = opened_ && waitFor([&] {
                boost::system::error_code ec;
                peer_.receive_from(asio::buffer(&got, 1), client_, 0, ec);
                return !ec;
              });
  }
  ~LoopbackFeed() { transport_.close(); }

  // Sends datagrams [from, to), 32 at a time, each lot once the one before was handed over, so that the
  // socket never overflows and a receive call finds several waiting.
  bool send(const std::vector<Bytes>& datagrams, std::size_t from, std::size_t to) {
    if (!opened_) return false;
    for (std::size_t lot = from; lot < to; lot += 32) {
      const std::size_t end = std::min(to, lot + 32);
      const std::size_t expected = delivered_.load() + (end - lot);
      for (std::size_t i = lot; i < end; ++i) peer_.send_to(asio::buffer(datagrams[i]), client_);
      if (!waitFor([&] { return delivered_.load() == expected; })) return false;
    }
    return true;
  }

  // Heap allocations the I/O thread makes while `work` runs here.
  template <class F>
  long allocationsOnIoThreadDuring(F&& work) {
    onIoThread([] {
      allocations = 0;
      counting = true;
    });
    work();
    onIoThread([] { counting = false; });
    return allocations.load();
  }

 private:
  void onIoThread(void (*job)()) {
    std::atomic<bool> done{false};
    transport_.post([job, &done] {
      job();
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
  }

  asio::io_context io_;
  asio::ip::udp::socket peer_{io_, {asio::ip::make_address("127.0.0.1"), 0}};
  asio::ip::udp::endpoint client_;
  net::AsioDatagramTransport transport_{"alloc-rx", LogSink{}};
  std::atomic<std::size_t> delivered_{0};
  bool opened_ = false;
};

void putLe32(std::uint8_t* p, std::uint32_t v) {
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
  for (std::size_t i = 8; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + frameIndex);
  std::vector<Bytes> shards;
  for (int j = 0; j < kData; ++j) {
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
    putLe32(dg.data() + 28, std::uint32_t{kData} << 22 | static_cast<std::uint32_t>(i) << 12 | 20u << 4);
    dg.insert(dg.end(), shards[static_cast<std::size_t>(i)].begin() + 16,
              shards[static_cast<std::size_t>(i)].end());
    out.push_back(std::move(dg));
  }
  return out;
}

// The datagram as the host sends it with video encryption on: the clear header, iv, clear frame index, tag,
// then the sealed rest.
Bytes sealVideoDatagram(const Bytes& clear, const Bytes& key, std::uint32_t frameIndex,
                        std::uint8_t counter) {
  Bytes iv(12, 0x5A);
  iv[0] = counter;
  iv[1] = static_cast<std::uint8_t>(frameIndex);
  const auto sealed = crypto::aesGcmEncrypt(Bytes(clear.begin() + 32, clear.end()), key, iv);
  EXPECT_TRUE(sealed.ok);
  Bytes out(clear.begin(), clear.begin() + 32);
  out.insert(out.end(), iv.begin(), iv.end());
  out.resize(out.size() + 4);
  putLe32(out.data() + out.size() - 4, frameIndex);
  out.insert(out.end(), sealed.tag.begin(), sealed.tag.end());
  out.insert(out.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  return out;
}

// Feeds 40 frames (every other one rebuilt from parity) and counts what the last 30 allocate.
void expectVideoAllocatesOnlyEachFramesBytes(const Bytes* key) {
  video::VideoReceiverConfig config;
  config.codec = VideoCodec::h264;
  config.minParity = 2;
  if (key) {
    config.encrypted = true;
    config.key = *key;
  }
  video::VideoReceiver receiver(std::move(config), nullptr, [] {});
  std::vector<std::vector<Bytes>> frames;
  for (std::uint32_t f = 1; f <= 40; ++f) {
    frames.push_back(videoFrame(f));
    if (!key) continue;
    for (std::size_t i = 0; i < frames.back().size(); ++i)
      frames.back()[i] = sealVideoDatagram(frames.back()[i], *key, f, static_cast<std::uint8_t>(i));
  }
  // Every other frame loses a data shard and is rebuilt from parity.
  std::vector<Bytes> datagrams;
  std::size_t tenFrames = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    for (std::size_t i = 0; i < frames[f].size(); ++i) {
      if (f % 2 == 1 && i == f % 4) continue;
      datagrams.push_back(frames[f][i]);
    }
    if (f == 9) tenFrames = datagrams.size();
  }
  LoopbackFeed feed([&](const std::uint8_t* bytes, std::size_t n) { receiver.onDatagram(bytes, n); });
  ASSERT_TRUE(feed.send(datagrams, 0, tenFrames));
  ASSERT_EQ(receiver.framesAssembled(), 10u);
  bool sent = false;
  const long n =
      feed.allocationsOnIoThreadDuring([&] { sent = feed.send(datagrams, tenFrames, datagrams.size()); });
  ASSERT_TRUE(sent);
  EXPECT_EQ(receiver.framesAssembled(), 40u);
  EXPECT_LE(n, 30) << "30 frames of 5 or 6 datagrams";
}

TEST(StreamReceiveAllocations, VideoAllocatesOnlyEachFramesBytes) {
  expectVideoAllocatesOnlyEachFramesBytes(nullptr);
}

TEST(StreamReceiveAllocations, EncryptedVideoAllocatesOnlyEachFramesBytes) {
  ASSERT_TRUE(cryptoCounted) << "OpenSSL allocated before the counter could be installed";
  const Bytes key(16, 0x3C);
  expectVideoAllocatesOnlyEachFramesBytes(&key);
}

Bytes audioPacket(std::uint8_t type, std::uint16_t seq, const Bytes& payload) {
  Bytes p{0x80, type, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0, 0, 0, 0, 0, 0,
          0,    0};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// 200 blocks of 4 Opus packets and 2 parity packets, one data packet lost in every other block; with a key,
// each data packet's payload is sealed under the iv its sequence number gives.
void expectAudioAllocatesNothingPerDatagram(const Bytes* key, std::uint32_t keyId) {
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
    for (auto& s : shards) s.resize(size, 0);
    shards.resize(6);
    ASSERT_TRUE(audio::audioRsEncode(size, shards));
    for (int slot = 0; slot < 4; ++slot) {
      // One data packet in every other block is lost and rebuilt from parity.
      if (base % 8 == 4 && slot == 1) continue;
      const Bytes& shard = shards[static_cast<std::size_t>(slot)];
      if (!key) {
        datagrams.push_back(shard);
        continue;
      }
      const std::uint32_t ivWord = keyId + base + static_cast<std::uint32_t>(slot);
      Bytes iv(16, 0);
      for (int i = 0; i < 4; ++i)
        iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ivWord >> (24 - 8 * i));
      const Bytes sealed = crypto::aes128CbcEncrypt(Bytes(shard.begin() + 12, shard.end()), *key, iv);
      Bytes datagram(shard.begin(), shard.begin() + 12);
      datagram.insert(datagram.end(), sealed.begin(), sealed.end());
      datagrams.push_back(std::move(datagram));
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
  if (key) {
    config.encrypted = true;
    config.key = *key;
    config.keyId = keyId;
  }
  // Started (so that it decodes) on a transport of its own that sends its pings nowhere; the datagrams come
  // through the loopback feed's.
  testing::ManualDatagramTransport::Shared pings;
  audio::AudioReceiver receiver(std::move(config), nullptr);
  receiver.setTransport(std::make_unique<testing::ManualDatagramTransport>(pings));
  ASSERT_TRUE(receiver.start());
  LoopbackFeed feed([&](const std::uint8_t* bytes, std::size_t n) { receiver.onDatagram(bytes, n); });
  const std::size_t half = datagrams.size() / 2;
  ASSERT_TRUE(feed.send(datagrams, 0, half));
  ASSERT_GT(receiver.fecRecoveries(), 0);
  const std::uint32_t decoded = receiver.framesDecoded();
  ASSERT_GT(decoded, 300u);
  bool sent = false;
  const long n =
      feed.allocationsOnIoThreadDuring([&] { sent = feed.send(datagrams, half, datagrams.size()); });
  ASSERT_TRUE(sent);
  EXPECT_GT(receiver.framesDecoded(), decoded + 300);
  EXPECT_EQ(receiver.framesLost(), 0);
  EXPECT_EQ(n, 0);
}

TEST(StreamReceiveAllocations, AudioAllocatesNothingPerDatagram) {
  expectAudioAllocatesNothingPerDatagram(nullptr, 0);
}

TEST(StreamReceiveAllocations, EncryptedAudioAllocatesNothingPerDatagram) {
  ASSERT_TRUE(cryptoCounted) << "OpenSSL allocated before the counter could be installed";
  const Bytes key(16, 0x24);
  expectAudioAllocatesNothingPerDatagram(&key, 0xFFFFFF00u);  // the iv word wraps during the run
}

}  // namespace
}  // namespace quarro::client
