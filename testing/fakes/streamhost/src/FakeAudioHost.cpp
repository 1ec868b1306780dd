// The fake host's audio sender: libopus encoding at a constant bit rate (all packets of a block the same
// size, as the FEC needs), its own parity and its own AES-CBC.
#include "quarro/testing/FakeAudioHost.hpp"

#include <openssl/evp.h>
#include <opus.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "HostParity.hpp"
#include "HostUdpPort.hpp"

namespace quarro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Samples per channel: 5 ms at 48 kHz. A stereo frame holds twice as many values.
constexpr int kFrameSamples = 240;

// AES-128-CBC with the default PKCS#7 padding, which adds 1 to 16 bytes, hence the larger buffer:
// 60 bytes become 64. The key and the IV must be 16 bytes each. Returns an empty vector on
// failure.
Bytes cbcEncrypt(const Bytes& plain, const Bytes& key, const Bytes& iv) {
  Bytes out(plain.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0;
  int n2 = 0;
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) == 1 &&
      EVP_EncryptUpdate(ctx, out.data(), &n1, plain.data(), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

// The 12-byte RTP header: version 2 without extensions, then sequence number and timestamp in
// big-endian order, and a fixed source id shared by data and FEC packets.
Bytes rtpHeader(std::uint8_t type, std::uint16_t seq, std::uint32_t timestamp) {
  Bytes h(12, 0);
  h[0] = 0x80;
  h[1] = type;
  h[2] = static_cast<std::uint8_t>(seq >> 8);
  h[3] = static_cast<std::uint8_t>(seq);
  for (int i = 0; i < 4; ++i)
    h[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
  h[8] = 0x61;
  h[9] = 0x75;
  return h;
}

}  // namespace

// Sender state between calls. These fields have no lock of their own, so configure the host and
// send from one thread.
struct FakeAudioHost::Impl {
  HostUdpPort port;
  std::vector<std::int16_t> source;
  std::size_t sourcePos = 0;
  std::uint16_t nextSeq = 0;
  std::optional<Encryption> encryption;
  std::set<std::uint16_t> dataDrops;
  std::set<std::pair<std::uint16_t, int>> fecDrops;
  OpusEncoder* encoder = nullptr;

  // Encodes the next 5 ms and moves the source position on, wrapping at the end of the samples.
  // Without a source the zeroed buffer is encoded as silence; an encoder error gives an empty
  // packet.
  Bytes encodeNext() {
    std::int16_t pcm[kFrameSamples * 2] = {};
    if (!source.empty()) {
      for (int i = 0; i < kFrameSamples * 2; ++i) {
        pcm[i] = source[sourcePos];
        sourcePos = (sourcePos + 1) % source.size();
      }
    }
    unsigned char packet[1500];
    const int n = opus_encode(encoder, pcm, kFrameSamples, packet, sizeof packet);
    return n > 0 ? Bytes(packet, packet + n) : Bytes{};
  }
};

FakeAudioHost::FakeAudioHost() : impl_(std::make_unique<Impl>()) {}

FakeAudioHost::~FakeAudioHost() {
  stop();
  if (impl_->encoder) opus_encoder_destroy(impl_->encoder);
}

// Creates the encoder that sendFrames() needs, so it must run first; returns the UDP port clients
// ping.
std::uint16_t FakeAudioHost::start() {
  Impl& d = *impl_;
  int error = 0;
  d.encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  opus_encoder_ctl(d.encoder, OPUS_SET_BITRATE(96000));
  // With a constant bit rate, 5 ms at 96 kbit/s is 60 bytes in each packet.
  opus_encoder_ctl(d.encoder, OPUS_SET_VBR(0));
  return d.port.start();
}

void FakeAudioHost::stop() {
  impl_->port.stop();
}

bool FakeAudioHost::waitForPing(std::chrono::milliseconds timeout) const {
  return impl_->port.waitForPing(timeout);
}

std::vector<std::vector<std::uint8_t>> FakeAudioHost::pings() const {
  return impl_->port.pings();
}

void FakeAudioHost::setSource(std::vector<std::int16_t> stereoPcm) {
  impl_->source = std::move(stereoPcm);
}

// The format chunk is not read: the caller must supply 48 kHz stereo for setSource() to play it
// correctly.
std::optional<std::vector<std::int16_t>> FakeAudioHost::loadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return std::nullopt;
  // Chunks start after the 12-byte RIFF header; each has a 4-byte id, a little-endian size and its
  // data.
  for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
    const std::uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                               static_cast<std::uint32_t>(bytes[pos + 7]) << 24;
    if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
      // Limited to the bytes present, so a truncated file yields the samples it has; an odd last
      // byte is dropped.
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - pos - 8) / 2;
      std::vector<std::int16_t> samples(n);
      std::memcpy(samples.data(), bytes.data() + pos + 8, n * 2);
      return samples;
    }
    // RIFF pads odd-sized chunks to an even length: a 5-byte chunk takes 8 + 5 + 1 = 14 bytes.
    pos += 8 + size + (size & 1);
  }
  return std::nullopt;
}

void FakeAudioHost::setFirstSequence(std::uint16_t sequence) {
  // Clears the low two bits: 65535 becomes 65532. As sending moves in steps of four, a block never
  // straddles the wrap to 0.
  impl_->nextSeq = static_cast<std::uint16_t>(sequence & 0xFFFC);
}

void FakeAudioHost::setEncryption(std::optional<Encryption> encryption) {
  impl_->encryption = std::move(encryption);
}

void FakeAudioHost::setDrops(std::set<std::uint16_t> dataDrops,
                             std::set<std::pair<std::uint16_t, int>> fecDrops) {
  impl_->dataDrops = std::move(dataDrops);
  impl_->fecDrops = std::move(fecDrops);
}

std::uint16_t FakeAudioHost::nextSequence() const {
  return impl_->nextSeq;
}

// Sends whole blocks of four data and two FEC packets, so asking for 5 frames sends 8. Returns the
// number of data frames, dropped ones included, or 0 without encoding anything when no client is
// known.
int FakeAudioHost::sendFrames(int frames) {
  Impl& d = *impl_;
  if (!d.port.haveClient()) return 0;
  int sent = 0;
  while (sent < frames) {
    const std::uint16_t base = d.nextSeq;
    std::vector<Bytes> shards;
    for (int slot = 0; slot < 4; ++slot) {
      const auto seq = static_cast<std::uint16_t>(base + slot);
      // Advances by 5 per packet, its length in milliseconds: sequence 8 gives 40.
      const std::uint32_t timestamp = static_cast<std::uint32_t>(seq) * 5;
      const Bytes opus = d.encodeNext();
      Bytes plain = rtpHeader(97, seq, timestamp);
      plain.insert(plain.end(), opus.begin(), opus.end());
      shards.push_back(plain);
      Bytes wire = rtpHeader(97, seq, timestamp);
      if (d.encryption) {
        Bytes iv(16, 0);
        // The IV is the key id plus the sequence number in big-endian order, then twelve zero
        // bytes: key id 1 and sequence 4 start it with 00 00 00 05. Each packet can thus be
        // decrypted without its neighbours.
        const std::uint32_t word = d.encryption->keyId + seq;
        for (int i = 0; i < 4; ++i)
          iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
        const Bytes cipher = cbcEncrypt(opus, d.encryption->key, iv);
        wire.insert(wire.end(), cipher.begin(), cipher.end());
      } else {
        wire.insert(wire.end(), opus.begin(), opus.end());
      }
      // A dropped packet was still encoded and added to the shards, so the parity covers it and
      // the client sees a gap in the sequence.
      if (!d.dataDrops.contains(seq)) d.port.send(wire);
    }
    // Parity needs shards of equal length, so shorter ones are padded with zeros.
    std::size_t size = 0;
    for (const auto& s : shards) size = std::max(size, s.size());
    for (auto& s : shards) s.resize(size, 0);
    const auto parity = hostparity::encodeAudio(shards);
    for (int i = 0; i < 2; ++i) {
      Bytes fec = rtpHeader(127, static_cast<std::uint16_t>(base + i), 0);
      // Twelve more bytes follow the RTP header: the shard index, 4 or 5, at offset 12 and the
      // block's first sequence number at 14. The parity starts at 24.
      fec.resize(24, 0);
      fec[12] = static_cast<std::uint8_t>(4 + i);
      fec[14] = static_cast<std::uint8_t>(base >> 8);
      fec[15] = static_cast<std::uint8_t>(base);
      fec.insert(fec.end(), parity[static_cast<std::size_t>(i)].begin(),
                 parity[static_cast<std::size_t>(i)].end());
      if (!d.fecDrops.contains({base, 4 + i})) d.port.send(fec);
    }
    // The cast wraps 65532 + 4 to 0.
    d.nextSeq = static_cast<std::uint16_t>(base + 4);
    sent += 4;
    // Spaces the blocks slightly, though still far faster than the 20 ms of sound each one holds.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return sent;
}

}  // namespace quarro::testing
