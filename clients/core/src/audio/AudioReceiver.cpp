// The audio receiver: link and pings on the transport's thread, CBC decryption, reassembly, Opus decoding
// and the counters the session's statistics read from other threads.
#include "quarro/client/audio/AudioReceiver.hpp"

#include <atomic>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "media/ReceiverLink.hpp"
#include "quarro/client/audio/AudioPacket.hpp"
#include "quarro/client/audio/AudioReassembler.hpp"
#include "quarro/client/audio/OpusAudioDecoder.hpp"
#include "quarro/client/crypto/AesContext.hpp"

namespace quarro::client::audio {
namespace {

// Turns received audio datagrams into PCM for the listener, in one pass on the thread that
// delivers them. A datagram is parsed, decrypted if encryption is configured, and offered to the
// reassembler, which calls back before returning with the frames that are due; those are decoded
// into one shared buffer and handed on. The decoder and that buffer must exist before the link
// opens, which fixes the order inside start(). Reassembly, cipher and decoder state has no lock,
// so other threads read only the atomic counters.
constexpr int kMaxFrameSamples = 5760;  // 120 ms at 48 kHz
constexpr std::size_t kRtpHeaderBytes = 12;

}  // namespace

struct AudioReceiver::Impl {
  AudioReceiverConfig config;
  IStreamListener* listener = nullptr;
  media::ReceiverLink link;
  AudioReassembler reassembler;
  OpusAudioDecoder decoder;
  std::vector<std::int16_t> pcm;
  Bytes scratch;
  crypto::AesContext aes;
  // Packets rewrite only the first four bytes; the other twelve keep the zeros set here.
  Bytes iv = Bytes(16, 0);
  int warmupLeft = 0;
  bool firstDatagramLogged = false;
  bool firstPcmLogged = false;
  std::atomic<std::uint32_t> framesDecoded{0};
  std::atomic<std::uint64_t> totalBytes{0};
  std::atomic<int> framesEmitted{0};
  std::atomic<int> fecRecoveries{0};
  std::atomic<int> framesLost{0};

  // link and decoder are initialised from config, since c has already been moved from, so config
  // must stay declared ahead of them.
  Impl(AudioReceiverConfig c, IStreamListener* l)
      : config(std::move(c)),
        listener(l),
        link("audio-rx", l, config.pingPayload),
        reassembler([this](const std::uint8_t* b, std::size_t n, bool lost) { onOpusFrame(b, n, lost); }, 8),
        decoder(config.opus),
        warmupLeft(config.warmupFrames < 0 ? 0 : config.warmupFrames) {}

  void log(const std::string& line) const {
    if (listener) listener->onLog(line);
  }

  // Runs inside offerData() or offerFec(), once per released frame. Warm-up uses up lost frames as
  // well as real ones, and a frame skipped there reaches neither the decoder nor framesDecoded.
  void onOpusFrame(const std::uint8_t* bytes, std::size_t length, bool lost) {
    if (warmupLeft >= 1) {
      --warmupLeft;
      return;
    }
    if (pcm.empty()) return;
    // For a lost frame the last argument is the duration to conceal, so it must be one frame's
    // length; for a real packet it is just the room in pcm. With 240 samples per frame, a loss
    // asks for 240 per channel while a packet may fill up to 5760.
    const int samples = lost ? decoder.decode(nullptr, 0, pcm.data(), config.opus.samplesPerFrame)
                             : decoder.decode(bytes, length, pcm.data(), kMaxFrameSamples);
    if (samples < 1) return;
    if (!firstPcmLogged) {
      firstPcmLogged = true;
      log("audio-rx: first PCM frame (samples/ch=" + std::to_string(samples) +
          " ch=" + std::to_string(config.opus.channels) + ")");
    }
    if (listener) {
      AudioFrame frame;
      // The next frame overwrites pcm, so a listener that needs the samples after its callback
      // returns has to copy them.
      frame.samples = pcm.data();
      frame.sampleCount = samples;
      frame.channels = config.opus.channels;
      frame.sampleRate = config.opus.sampleRate;
      listener->onAudioFrame(frame);
    }
    framesDecoded.fetch_add(1);
  }

  void onDatagram(const std::uint8_t* bytes, std::size_t length) {
    totalBytes.fetch_add(length, std::memory_order_relaxed);
    if (!firstDatagramLogged) {
      firstDatagramLogged = true;
      log("audio-rx: first datagram (" + std::to_string(length) +
          " bytes, type=" + std::to_string(bytes != nullptr && length >= 2 ? bytes[1] : 0) +
          ", enc=" + (config.encrypted ? "1" : "0") + ")");
    }
    const AudioPacket packet = parseAudioPacket(bytes, length);
    if (!packet.valid) return;
    if (packet.isFec) {
      reassembler.offerFec(packet.fecShardIndex, packet.baseSequence, packet.payload, packet.payloadLength);
    } else if (config.encrypted && config.key.size() == 16) {
      // The sum wraps at 32 bits and goes in with its high byte first: keyId 1 and sequence 0x0203
      // give 0x00000204, stored as 00 00 02 04.
      const std::uint32_t ivWord = config.keyId + packet.rtpSequence;
      for (int i = 0; i < 4; ++i)
        iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ivWord >> (24 - 8 * i));
      // The clear RTP header, then the plaintext decrypted in place behind it; scratch only grows to the
      // largest packet seen, so steady state reuses its storage.
      scratch.resize(kRtpHeaderBytes + packet.payloadLength);
      // The reassembler refuses 12 bytes or fewer and strips 12 on release, so decrypted audio
      // needs the header in front just as a clear packet has it.
      std::memcpy(scratch.data(), bytes, kRtpHeaderBytes);
      const auto plain = aes.cbcDecrypt({packet.payload, packet.payloadLength}, config.key, iv,
                                        std::span<std::uint8_t>(scratch).subspan(kRtpHeaderBytes));
      if (!plain || *plain == 0) return;
      // CBC plaintext is shorter than its padded ciphertext: 48 bytes that decrypt to 41 leave 12
      // + 41 = 53 to offer.
      scratch.resize(kRtpHeaderBytes + *plain);
      reassembler.offerData(packet.rtpSequence, scratch.data(), scratch.size());
    } else {
      reassembler.offerData(packet.rtpSequence, packet.packet, packet.packetLength);
    }
    // The reassembler's own counts belong to this thread; these copies are what the getters read,
    // refreshed after the listener has received the frames.
    framesEmitted.store(reassembler.framesEmitted());
    fecRecoveries.store(reassembler.fecRecoveries());
    framesLost.store(reassembler.framesLost());
  }
};

AudioReceiver::AudioReceiver(AudioReceiverConfig config, IStreamListener* listener)
    : impl_(std::make_unique<Impl>(std::move(config), listener)) {}

// The callback given to the link refers to Impl, so the link is stopped while Impl is still whole.
AudioReceiver::~AudioReceiver() {
  stop();
}

void AudioReceiver::setTransport(std::unique_ptr<net::IDatagramTransport> transport) {
  impl_->link.setTransport(std::move(transport));
}

bool AudioReceiver::start() {
  Impl& d = *impl_;
  d.link.reset();
  if (!d.decoder.init()) {
    d.log("audio-rx: opus decoder not created (config: ch=" + std::to_string(d.config.opus.channels) +
          " streams=" + std::to_string(d.config.opus.streams) + ")");
    return false;
  }
  // Sized for the longest frame in every channel, so stereo takes 2 * 5760 = 11520 values. An
  // empty pcm makes onOpusFrame() drop frames, so this has to precede open().
  d.pcm.assign(static_cast<std::size_t>(d.config.opus.channels) * kMaxFrameSamples, 0);
  if (!d.link.open(d.config.host, d.config.port,
                   [&d](const std::uint8_t* bytes, std::size_t length) { d.onDatagram(bytes, length); })) {
    return false;
  }
  d.log("audio-rx: 500ms ping + RTP/Opus receive on " + d.config.host + ":" + std::to_string(d.config.port) +
        (d.config.encrypted ? " (audio encryption §10.3 enabled)" : ""));
  return true;
}

void AudioReceiver::stop() {
  impl_->link.stop();
}

void AudioReceiver::setPingPayload(Bytes payload) {
  impl_->link.setPingPayload(std::move(payload));
}

// onDatagram() reads these three fields without a lock, so the change is passed to the transport's
// thread, where no packet can see a new key with an old keyId.
void AudioReceiver::setEncryption(bool encrypted, Bytes key, std::uint32_t keyId) {
  Impl& d = *impl_;
  d.link.onTransportThread([&d, encrypted, k = std::move(key), keyId]() mutable {
    d.config.encrypted = encrypted;
    d.config.key = std::move(k);
    d.config.keyId = keyId;
  });
}

// Processes the datagram on the caller's thread, bypassing the link, so it must not overlap with a
// delivery from the link.
void AudioReceiver::onDatagram(const std::uint8_t* bytes, std::size_t length) {
  impl_->onDatagram(bytes, length);
}

int AudioReceiver::framesEmitted() const {
  return impl_->framesEmitted.load();
}
int AudioReceiver::fecRecoveries() const {
  return impl_->fecRecoveries.load();
}
int AudioReceiver::framesLost() const {
  return impl_->framesLost.load();
}
std::uint32_t AudioReceiver::framesDecoded() const {
  return impl_->framesDecoded.load();
}
std::uint64_t AudioReceiver::totalBytes() const {
  return impl_->totalBytes.load();
}

}  // namespace quarro::client::audio
