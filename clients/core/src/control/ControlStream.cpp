// The control stream: producers on any thread only set flags or append to queues; the transport's loop thread
// builds and sends every frame and handles every host frame.
#include "quarro/client/control/ControlStream.hpp"

#include <fmt/format.h>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "quarro/client/bytes/Hex.hpp"
#include "quarro/client/control/ClipboardAssembler.hpp"
#include "quarro/client/control/ConnectionStatusTracker.hpp"
#include "quarro/client/control/ControlMessages.hpp"
#include "quarro/client/crypto/NonceSequence.hpp"
#include "quarro/client/net/transport/EnetControlTransport.hpp"

namespace quarro::client::control {

namespace {

// Carries control traffic both ways over one transport. Producers leave requests in flags and
// queues under short locks, and a 2 ms timer started on connection drains them into encrypted
// frames. Received frames are authenticated, checked for order and dispatched by type to the
// listener. A transport must be in place, from setTransport() or init(), before start() hooks up
// the callbacks and connects.
constexpr std::size_t kChannels = 48;
constexpr std::uint32_t kPeerTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 5000;
constexpr std::size_t kInputQueueLimit = 256;
constexpr std::size_t kInputQueueDrop = 128;
constexpr std::size_t kClipboardQueueLimit = 32;

std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

struct ControlStream::Impl {
  ControlConfig config;
  IStreamListener* listener = nullptr;
  std::unique_ptr<net::IControlTransport> transport;
  const std::atomic<bool>* cancelFlag = nullptr;
  std::atomic<bool> stopped{false};
  std::atomic<bool> terminated{false};

  // Covers the flags and the frame range together, so a drain cannot pair the first frame of one
  // request with the last of another.
  std::mutex urgentMutex;
  bool idrPending = false;
  bool rfiPending = false;
  std::uint32_t rfiFirstFrame = 0;
  std::uint32_t rfiLastFrame = 0;

  std::mutex inputMutex;
  std::deque<std::pair<std::uint8_t, Bytes>> inputQueue;
  std::mutex clipboardMutex;
  std::deque<Bytes> clipboardQueue;

  ClipboardAssembler clipboardIn;
  // Frame numbers continue across streams that reuse a key, so no nonce repeats; loop thread only.
  crypto::NonceSequence sendSeq;
  // Meaningful only once haveRecvSeq is set; without that flag a first frame numbered 0 would be
  // taken for a repeat.
  std::uint32_t lastRecvSeq = 0;
  bool haveRecvSeq = false;
  std::uint32_t lossReportWord = 0;
  ConnectionStatusTracker tracker;

  // sendSeq is built from config.rikey, so config has to stay declared before it.
  explicit Impl(ControlConfig c, IStreamListener* l)
      : config(std::move(c)), listener(l), sendSeq(config.rikey, 'C', 'C') {}

  void log(const std::string& line) const {
    if (listener) listener->onLog(line);
  }

  // Must run on the loop thread, which owns sendSeq. A number is consumed before the frame is
  // built and is not returned if building or sending fails, so failures leave gaps but no reuse.
  bool sendFrame(std::uint16_t type, const Bytes& payload, std::uint8_t channel) {
    const std::optional<std::uint32_t> seq = sendSeq.next();
    if (!seq) return false;
    const Bytes frame = buildFrame(type, payload, *seq, 'C', config.rikey);
    if (frame.empty() || !transport) return false;
    return transport->send(channel, frame);
  }

  // The first reason wins: when a host termination is followed by the disconnect, the listener
  // hears only the host's code.
  void reportTermination(std::int32_t code) {
    if (terminated.exchange(true)) return;
    if (listener) listener->onConnectionTerminated(code);
  }

  // Both start messages go out before any timer is set up. Requests made before the connection
  // wait in their flags and queues until the first drain.
  void onConnected() {
    sendFrame(kTypeStartA, buildStartAPayload(), 0);
    sendFrame(kTypeStartB, buildStartBPayload(), 0);
    transport->scheduleEvery(std::chrono::milliseconds(100),
                             [this] { sendFrame(kTypePing, buildPingPayload(), 0); });
    transport->scheduleEvery(std::chrono::milliseconds(50),
                             [this] { sendFrame(kTypeLossStats, buildLossStatsPayload(lossReportWord), 0); });
    transport->scheduleEvery(std::chrono::milliseconds(3000), [this] { statusTick(); });
    transport->scheduleEvery(std::chrono::milliseconds(2), [this] { drainOutgoing(); });
  }

  void statusTick() {
    std::int32_t status = 0;
    if (tracker.tick(status) && listener) listener->onConnectionStatusUpdate(status);
  }

  // Sends video requests first, then clipboard chunks, then input. Flags are cleared and queues
  // emptied before sending, and results are not checked, so a failed send is not retried.
  void drainOutgoing() {
    {
      std::lock_guard lock(urgentMutex);
      if (idrPending) {
        idrPending = false;
        sendFrame(kTypeIdrRequest, {}, 1);
      }
      if (rfiPending) {
        rfiPending = false;
        sendFrame(kTypeRefFrameInvalidation, buildRfiPayload(rfiFirstFrame, rfiLastFrame), 1);
      }
    }
    std::deque<Bytes> clips;
    {
      std::lock_guard lock(clipboardMutex);
      // Swapping keeps the lock for a moment only; producers can queue more while these chunks are
      // encrypted and sent.
      clips.swap(clipboardQueue);
    }
    for (const Bytes& chunk : clips) sendFrame(kTypeClipboard, chunk, 2);
    std::deque<std::pair<std::uint8_t, Bytes>> inputs;
    {
      std::lock_guard lock(inputMutex);
      inputs.swap(inputQueue);
    }
    for (const auto& [channel, packet] : inputs) sendFrame(kTypeInput, packet, channel);
  }

  void handleReceive(std::uint8_t channel, const std::uint8_t* data, std::size_t length) {
    const Bytes frame(data, data + length);
    TParsedFrame parsed;
    if (!parseFrame(frame, 'H', config.rikey, parsed)) {
      log("control: control-v2 GCM verify failed / corrupt frame");
      return;
    }
    // Checked after decryption, so a corrupt frame cannot advance the number. After 7, another 7
    // or a 5 is dropped and 9 is accepted; an 8 arriving after that is dropped too. The count
    // spans all channels.
    if (haveRecvSeq && parsed.seq <= lastRecvSeq) return;
    lastRecvSeq = parsed.seq;
    haveRecvSeq = true;

    const Bytes& p = parsed.payload;
    switch (parsed.type) {
      case kTypeTermination: {
        const std::int32_t code = parseTerminationCode(p);
        log("control: TERMINATION code=0x" + bytes::toHex(p));
        reportTermination(code);
        return;
      }
      case kTypeRumble:
        // The three values occupy bytes 4 to 9, hence the minimum of 10.
        if (p.size() >= 10 && listener) listener->onRumble(le16(p, 4), le16(p, 6), le16(p, 8));
        return;
      case kTypeCursorShape:
        handleCursor(p);
        return;
      case kTypeClipboard:
        handleClipboardChunk(p);
        return;
      case kTypeHdrMode:
        log("control: HDR-mode (setHdrMode \u2014 M4)");
        return;
      default:
        break;
    }
    if (parsed.type >= 0x5500 && parsed.type <= 0x5503) {
      log(fmt::format("control: feedback type=0x{:04x} (M6+)", parsed.type));
    } else {
      log(fmt::format("control: incoming type=0x{:04x} channel={}", parsed.type, channel));
    }
  }

  // The header takes 10 bytes, with any pixels behind it. Without an image the listener still
  // receives the hotspot.
  void handleCursor(const Bytes& p) {
    if (p.size() < 10 || !listener) return;
    CursorShape shape;
    const bool hasImage = (p[0] & 1) != 0;
    const std::uint16_t width = le16(p, 2);
    const std::uint16_t height = le16(p, 4);
    shape.hotspotX = le16(p, 6);
    shape.hotspotY = le16(p, 8);
    if (hasImage) {
      // Computed in 64 bits because two 16-bit sides times 4 can exceed 32 bits. A 32 x 32 image
      // needs 4096 bytes, so a payload of at least 4106.
      const std::uint64_t pixelBytes = std::uint64_t{width} * height * 4;
      if (pixelBytes == 0 || p.size() - 10 < pixelBytes) return;
      // Points into the parsed payload, which is gone once handleReceive() returns, so a listener
      // must copy pixels it wants to keep.
      shape.pixels = p.data() + 10;
      shape.width = width;
      shape.height = height;
      shape.hasImage = true;
    }
    listener->onCursorShape(shape);
  }

  void handleClipboardChunk(const Bytes& p) {
    std::string text;
    switch (clipboardIn.feed(p, text)) {
      case ClipboardAssembler::kComplete:
        if (listener) listener->onClipboardText(text);
        break;
      case ClipboardAssembler::kRefused:
        log("control: clipboard transfer rejected (format/size/order)");
        break;
      default:
        break;
    }
  }
};

ControlStream::ControlStream(ControlConfig config, IStreamListener* listener)
    : impl_(std::make_unique<Impl>(std::move(config), listener)) {}

ControlStream::~ControlStream() {
  stop();
}

// A transport set beforehand is kept; otherwise an ENet one is created. Its log sink captures the
// listener pointer itself rather than Impl.
bool ControlStream::init() {
  Impl& d = *impl_;
  if (d.config.rikey.size() != 16) {
    d.log("control: rikey != 16 bytes");
    return false;
  }
  if (!d.transport) {
    IStreamListener* listener = d.listener;
    LogSink sink = [listener](const std::string& line) {
      if (listener) listener->onLog(line);
    };
    d.transport =
        std::make_unique<net::EnetControlTransport>("control", std::move(sink), kChannels, kPeerTimeoutMs);
  }
  return true;
}

void ControlStream::setTransport(std::unique_ptr<net::IControlTransport> transport) {
  impl_->transport = std::move(transport);
}

void ControlStream::setCancelFlag(const std::atomic<bool>* cancel) {
  impl_->cancelFlag = cancel;
}

// Callbacks and the cancel flag are set before connect(), so that an event during connecting
// already finds its handler.
bool ControlStream::start() {
  Impl& d = *impl_;
  if (!d.transport) return false;
  d.transport->setOnMessage([&d](std::uint8_t channel, const std::uint8_t* data, std::size_t length) {
    d.handleReceive(channel, data, length);
  });
  d.transport->setOnConnected([&d] { d.onConnected(); });
  d.transport->setOnDisconnected([&d] { d.reportTermination(kTerminationLinkLost); });
  d.transport->setCancelFlag(d.cancelFlag);
  return d.transport->connect(d.config.host, d.config.port, d.config.connectData, kConnectTimeoutMs);
}

// Only the first call disconnects. The flag is not cleared again, so the destructor's call after
// an explicit stop() does nothing.
void ControlStream::stop() {
  Impl& d = *impl_;
  if (d.stopped.exchange(true)) return;
  if (d.transport) d.transport->disconnect();
}

// Requests made between two drains merge into a single frame.
void ControlStream::requestIdr() {
  std::lock_guard lock(impl_->urgentMutex);
  impl_->idrPending = true;
}

void ControlStream::requestRefFrameInvalidation(std::uint32_t first, std::uint32_t last) {
  std::lock_guard lock(impl_->urgentMutex);
  impl_->rfiPending = true;
  impl_->rfiFirstFrame = first;
  impl_->rfiLastFrame = last;
}

void ControlStream::sendClipboardText(const std::string& text) {
  std::vector<Bytes> chunks = buildClipboardChunks(text);
  if (chunks.empty()) return;
  std::lock_guard lock(impl_->clipboardMutex);
  // A text is queued whole or not at all, since a partial one would lack its last chunk: with 30
  // waiting, 3 more would make 33 and are dropped. Holding the lock through the loop keeps chunks
  // of two texts from mixing.
  if (impl_->clipboardQueue.size() + chunks.size() > kClipboardQueueLimit) return;
  for (Bytes& chunk : chunks) impl_->clipboardQueue.push_back(std::move(chunk));
}

void ControlStream::sendInput(const Bytes& packet, std::uint8_t channel) {
  if (packet.empty()) return;
  std::lock_guard lock(impl_->inputMutex);
  auto& queue = impl_->inputQueue;
  // At 256 waiting packets the oldest 128 are discarded, so the new one becomes the 129th and
  // recent input survives.
  if (queue.size() >= kInputQueueLimit) {
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(kInputQueueDrop));
  }
  queue.emplace_back(channel, packet);
}

std::uint32_t ControlStream::roundTripTimeMs() const {
  return impl_->transport ? impl_->transport->roundTripTimeMs() : 0;
}

std::uint32_t ControlStream::roundTripVarianceMs() const {
  return impl_->transport ? impl_->transport->roundTripVarianceMs() : 0;
}

// Sends at once on the calling thread instead of queueing, so the call belongs on the loop thread
// like every use of sendFrame().
bool ControlStream::sendV2(std::uint16_t type, const Bytes& payload, std::uint8_t channel) {
  return impl_->sendFrame(type, payload, channel);
}

}  // namespace quarro::client::control
