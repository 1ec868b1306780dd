// The video receiver: link and pings on the transport's thread, decryption, assembly and the counters the
// session's statistics read from other threads.
#include "quarro/client/video/VideoReceiver.hpp"

#include <atomic>
#include <cstring>
#include <span>
#include <string>

#include "media/ReceiverLink.hpp"
#include "quarro/client/crypto/AesContext.hpp"
#include "quarro/client/video/FrameAssembler.hpp"
#include "quarro/client/video/FrameTrace.hpp"
#include "quarro/client/video/VideoPacket.hpp"

namespace quarro::client::video {
namespace {

// Receives video datagrams, decrypts them if configured, and hands whole frames to the listener.
// start() opens the link with a callback into Impl::onDatagram(), which parses each datagram,
// offers it to the assembler, asks for an IDR when a frame was lost and delivers a decode unit
// when one is complete. The assembler, the scratch buffer and the trace fields are unguarded, so
// datagrams must come one at a time, while the counters are atomic and may be read from other
// threads.
constexpr std::size_t kEncryptedHeaderBytes = 64;

}  // namespace

struct VideoReceiver::Impl {
  VideoReceiverConfig config;
  // Not owned and may be null; it has to stay alive for as long as datagrams can arrive.
  IStreamListener* listener = nullptr;
  std::function<void()> requestIdr;
  media::ReceiverLink link;
  FrameAssembler assembler;
  Bytes scratch;
  crypto::AesContext aes;
  int lastAbandoned = 0;
  bool firstFrameLogged = false;
  std::atomic<std::uint64_t> totalBytes{0};
  std::atomic<std::uint32_t> framesAssembled{0};
  std::atomic<std::uint32_t> droppedFrames{0};
  std::atomic<double> avgHostLatencyMs{0.0};
  // Measuring only: the frame whose first datagram came last, and when.
  std::uint32_t tracedFrame = 0;
  FrameTraceRecorder::Clock::time_point tracedFirstAt;

  // link and assembler read config, not c, which is moved from by then. This relies on config
  // being declared before them.
  Impl(VideoReceiverConfig c, IStreamListener* l, std::function<void()> idr)
      : config(std::move(c)),
        listener(l),
        requestIdr(std::move(idr)),
        link("video-rx", l, config.pingPayload),
        assembler(config.codec, config.minParity, config.shardPayloadSize) {}

  void log(const std::string& line) const {
    if (listener) listener->onLog(line);
  }

  void onDatagram(const std::uint8_t* bytes, std::size_t length) {
    // Counts raw bytes before any check, so encryption headers and dropped datagrams are included.
    totalBytes.fetch_add(length, std::memory_order_relaxed);
    const std::uint8_t* data = bytes;
    std::size_t size = length;
    if (config.encrypted) {
      if (bytes == nullptr || length <= kEncryptedHeaderBytes) return;
      const std::uint32_t clearFrame = std::uint32_t{bytes[44]} | std::uint32_t{bytes[45]} << 8 |
                                       std::uint32_t{bytes[46]} << 16 | std::uint32_t{bytes[47]} << 24;
      // The frame number is readable without decryption, so a late shard of an older frame is
      // dropped before that cost. Zero skips this shortcut.
      if (clearFrame != 0 && clearFrame < assembler.currentFrame()) return;
      // The clear video header, then the payload decrypted in place behind it into storage kept across
      // datagrams.
      const std::size_t cipherBytes = length - kEncryptedHeaderBytes;
      // Sized for the cipher text first, then cut to the real plain length below, since
      // parsePacket() derives payloadLength from the size.
      scratch.resize(kVideoHeaderBytes + cipherBytes);
      std::memcpy(scratch.data(), bytes, kVideoHeaderBytes);
      // The tag is the 16 bytes at offset 48 and the nonce the 12 bytes at offset 32. A failed
      // decryption drops the datagram without a word.
      const auto plain =
          aes.gcmDecrypt({bytes + kEncryptedHeaderBytes, cipherBytes}, {bytes + 48, 16}, config.key,
                         {bytes + 32, 12}, std::span<std::uint8_t>(scratch).subspan(kVideoHeaderBytes));
      if (!plain || *plain == 0) return;
      scratch.resize(kVideoHeaderBytes + *plain);
      data = scratch.data();
      size = scratch.size();
    }
    const ParsedPacket packet = parsePacket(data, size);
    if (!packet.valid) return;
    auto* trace = FrameTrace::recorder();
    FrameTraceRecorder::Clock::time_point offeredAt;
    if (trace != nullptr) {
      // Taken before the offer, so that for a frame that needed FEC the difference to assembledAt
      // covers the recovery.
      offeredAt = FrameTraceRecorder::Clock::now();
      if (packet.frameIndex != tracedFrame) {
        tracedFrame = packet.frameIndex;
        tracedFirstAt = offeredAt;
      }
    }
    auto frame = assembler.offer(packet);
    // The assembler reports a loss only through its counter. This comes before the test for a
    // frame because one packet can do both: a single-shard frame 9 ends an incomplete frame 8 and
    // completes itself.
    if (assembler.abandonedFrames() != lastAbandoned) {
      lastAbandoned = assembler.abandonedFrames();
      // The assembler's count is already a total, so it is stored, not added.
      droppedFrames.store(static_cast<std::uint32_t>(lastAbandoned));
      if (requestIdr) requestIdr();
      log("video-rx: frame loss — IDR requested (drop#" + std::to_string(lastAbandoned) + ")");
    }
    if (!frame) return;
    if (trace != nullptr) {
      const auto assembledAt = FrameTraceRecorder::Clock::now();
      trace->mark(frame->ptsUs, FrameMoment::firstDatagram, tracedFirstAt);
      trace->mark(frame->ptsUs, FrameMoment::assembled, assembledAt);
      trace->frame(frame->frameNumber, frame->ptsUs,
                   frame->usedFec ? assembledAt - offeredAt : FrameTraceRecorder::Clock::duration{});
    }
    framesAssembled.fetch_add(1);
    if (frame->hostLatency != 0) {
      // The header counts tenths of a millisecond, so 85 means 8.5 ms. The first sample is taken
      // as it is and later ones weigh a tenth: an average of 10 and a new 20 give 11. The separate
      // load and store work because only this path writes the value.
      const double latency = frame->hostLatency / 10.0;
      const double avg = avgHostLatencyMs.load();
      avgHostLatencyMs.store(avg > 0 ? 0.9 * avg + 0.1 * latency : latency);
    }
    if (!firstFrameLogged) {
      firstFrameLogged = true;
      log("video-rx: first frame assembled (frame=" + std::to_string(frame->frameNumber) + " type=" +
          (frame->frameType == 1 ? "IDR" : "P") + " bytes=" + std::to_string(frame->data.size()) + ")");
    }
    if (listener) {
      VideoDecodeUnit unit;
      // Points into frame, which is gone when this function returns; a listener that needs the
      // bytes later must copy them.
      unit.data = frame->data.data();
      unit.size = frame->data.size();
      unit.frameType = frame->frameType;
      unit.frameNumber = frame->frameNumber;
      unit.ptsUs = frame->ptsUs;
      unit.codec = static_cast<std::int32_t>(config.codec);
      unit.reserved0 = 0;
      unit.reserved1 = 1;
      listener->onVideoDecodeUnit(unit);
    }
  }
};

VideoReceiver::VideoReceiver(VideoReceiverConfig config, IStreamListener* listener,
                             std::function<void()> requestIdr)
    : impl_(std::make_unique<Impl>(std::move(config), listener, std::move(requestIdr))) {}

// The link's callback holds a reference to Impl, so the link is stopped before impl_ is freed.
VideoReceiver::~VideoReceiver() {
  stop();
}

void VideoReceiver::setTransport(std::unique_ptr<net::IDatagramTransport> transport) {
  impl_->link.setTransport(std::move(transport));
}

// Returns false if the link cannot open. The counters are not cleared, so they run on across a
// stop and a new start.
bool VideoReceiver::start() {
  Impl& d = *impl_;
  d.link.reset();
  if (!d.link.open(d.config.host, d.config.port,
                   [&d](const std::uint8_t* bytes, std::size_t length) { d.onDatagram(bytes, length); })) {
    return false;
  }
  d.log("video-rx: 500ms ping + RTP receive on " + d.config.host + ":" + std::to_string(d.config.port) +
        (d.config.encrypted ? " (video encryption §9.3 enabled)" : ""));
  return true;
}

void VideoReceiver::stop() {
  impl_->link.stop();
}

void VideoReceiver::setPingPayload(Bytes payload) {
  impl_->link.setPingPayload(std::move(payload));
}

// Feeds a datagram in without the link; it must not overlap with the link's own deliveries.
void VideoReceiver::onDatagram(const std::uint8_t* bytes, std::size_t length) {
  impl_->onDatagram(bytes, length);
}

// Counts frames the assembler abandoned, not lost datagrams.
std::uint32_t VideoReceiver::droppedFrames() const {
  return impl_->droppedFrames.load();
}
std::uint32_t VideoReceiver::framesAssembled() const {
  return impl_->framesAssembled.load();
}
std::uint64_t VideoReceiver::totalBytes() const {
  return impl_->totalBytes.load();
}
double VideoReceiver::avgHostLatencyMs() const {
  return impl_->avgHostLatencyMs.load();
}

}  // namespace quarro::client::video
