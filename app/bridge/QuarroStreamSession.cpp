// The stream facade: configuration mapping, input forwarding and the bridge listener that moves every core
// callback onto the user interface's queues with its own copy of the data.
#include "QuarroStreamSession.hpp"

#include "quarro/platform/foundation/Utf8.hpp"

#include <memory>
#include <utility>

#include "VideoUnitQueue.hpp"
#include "quarro/client/IStreamListener.hpp"
#include "quarro/client/session/StreamSession.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/SerialQueue.hpp"

namespace quarro::bridge {
namespace {

using client::Bytes;

// Text the host sent, or empty when it is not UTF-8.
std::string text(const std::string& s) {
  return platform::foundation::utf8OrEmpty(s);
}

// Receives the core's callbacks, copies what they point to and posts the copy to one of three
// queues. Video and audio have queues of their own, so a slow decoder does not hold back sound or
// status calls. The listener is locked only when a task runs: if it is gone the call is dropped,
// and otherwise it stays alive until the call returns.
class BridgeListener final : public client::IStreamListener {
 public:
  // The sink's functions capture this and look up videoQueue_ only when called. That matters
  // because videoUnits_ is built before videoQueue_; nothing may push a unit until construction is
  // complete.
  BridgeListener(std::weak_ptr<QuarroStreamListener> listener, QuarroStreamSession::MainQueue mainQueue,
                 const VideoUnitQueue::Clock& clock, std::function<void()> requestKeyFrame)
      : listener_(std::move(listener)),
        main_(std::move(mainQueue)),
        videoUnits_(
            VideoUnitQueue::Sink{
                .post = [this](std::function<void()> work) { videoQueue_->async(std::move(work)); },
                .deliver =
                    [this](VideoUnitQueue::Unit& u) {
                      if (auto l = listener_.lock())
                        l->videoDecodeUnit(u.data, u.frameType, u.frameNumber, u.ptsUs, u.codec);
                    },
                .dropped =
                    [this](int count) {
                      if (auto l = listener_.lock()) l->videoUnitsDropped(count);
                    },
                .requestKeyFrame =
                    [this, request = std::move(requestKeyFrame)] {
                      // This can run on the core's thread, from a push, or on the video queue,
                      // from a drain. The log line therefore goes through onMain like any other.
                      onMain([](QuarroStreamListener& l) {
                        l.logLine(
                            "video: decoding fell behind; frames given up until a key frame, key frame asked "
                            "for");
                      });
                      request();
                    }},
            clock),
        videoQueue_(std::make_unique<platform::dispatch::SerialQueue>("app.quarro.stream.video")),
        audioQueue_(std::make_unique<platform::dispatch::SerialQueue>("app.quarro.stream.audio")) {
    // Calling an empty std::function throws, so a missing main queue is replaced here, before any
    // callback can use it.
    if (!main_)
      main_ = [](std::function<void()> work) {
        platform::dispatch::MainExecutor::shared().post(std::move(work));
      };
  }

  void onStageStarting(const std::string& stage) override {
    // The text is checked and copied now, while the core's string is still valid; the posted work
    // runs later and sees only its own copy. The other text callbacks follow the same pattern.
    onMain([s = text(stage)](QuarroStreamListener& l) { l.stageStarting(s); });
  }
  void onStageComplete(const std::string& stage) override {
    onMain([s = text(stage)](QuarroStreamListener& l) { l.stageComplete(s); });
  }
  void onStageFailed(const std::string& stage, int code) override {
    onMain([s = text(stage), code](QuarroStreamListener& l) { l.stageFailed(s, code); });
  }
  void onConnectionStarted() override {
    onMain([](QuarroStreamListener& l) { l.connectionStarted(); });
  }
  void onConnectionTerminated(int code) override {
    onMain([code](QuarroStreamListener& l) { l.connectionTerminated(code); });
  }
  void onConnectionStatusUpdate(int status) override {
    onMain([status](QuarroStreamListener& l) { l.connectionStatusUpdate(status); });
  }
  void onLog(const std::string& line) override {
    onMain([s = text(line)](QuarroStreamListener& l) { l.logLine(s); });
  }
  void onVideoDecodeUnit(const client::VideoDecodeUnit& unit) override {
    // A unit without bytes has nothing to decode. It is left out before the queue sees it, so it
    // does not count as dropped.
    if (unit.data == nullptr || unit.size == 0) return;
    // The core reuses its buffer once the callback returns: copy before queueing.
    videoUnits_.push(
        {Bytes(unit.data, unit.data + unit.size), unit.frameType, unit.frameNumber, unit.ptsUs, unit.codec});
  }
  void onAudioFrame(const client::AudioFrame& frame) override {
    if (frame.samples == nullptr || frame.sampleCount < 1 || frame.channels < 1) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.samples);
    // Samples take two bytes each and sampleCount is per channel: 240 samples in stereo make 240 *
    // 2 * 2 = 960 bytes. The casts come first so that the product is computed in size_t and not in
    // int.
    Bytes pcm(bytes, bytes + static_cast<std::size_t>(frame.sampleCount) *
                                 static_cast<std::size_t>(frame.channels) * 2);
    // The task owns the bytes and a weak pointer, and does not use this, so it needs nothing from
    // the bridge when it runs.
    audioQueue_->async([weak = listener_, pcm = std::move(pcm), n = frame.sampleCount, ch = frame.channels,
                        rate = frame.sampleRate] {
      if (auto l = weak.lock()) l->audioFrame(pcm, n, ch, rate);
    });
  }
  // Lets the session object set the time bound and read the counters, which are not part of the
  // core's listener interface.
  VideoUnitQueue& videoUnits() { return videoUnits_; }

  void onRumble(int controller, int lowFreq, int highFreq) override {
    onMain([=](QuarroStreamListener& l) { l.rumble(controller, lowFreq, highFreq); });
  }
  void onCursorShape(const client::CursorShape& shape) override {
    Bytes rgba;
    // A shape without a usable image is still reported, with empty bytes and the size and hotspot
    // as given, so the listener must check rgba before drawing. With an image there are four bytes
    // per pixel: 32 by 32 gives 4096.
    if (shape.hasImage && shape.pixels != nullptr && shape.width > 0 && shape.height > 0) {
      rgba.assign(shape.pixels, shape.pixels + static_cast<std::size_t>(shape.width) *
                                                   static_cast<std::size_t>(shape.height) * 4);
    }
    onMain([rgba = std::move(rgba), w = shape.width, h = shape.height, x = shape.hotspotX,
            y = shape.hotspotY](QuarroStreamListener& l) { l.cursorShape(rgba, w, h, x, y); });
  }
  void onClipboardText(const std::string& clip) override {
    // Clipboard text that is not UTF-8 still produces a call, with an empty string.
    onMain([s = text(clip)](QuarroStreamListener& l) { l.clipboardText(s); });
  }

 private:
  template <class F>
  void onMain(F call) {
    // Captures the weak listener instead of this, because the main queue may run the work after
    // the bridge is destroyed.
    main_([weak = listener_, call = std::move(call)] {
      if (auto l = weak.lock()) call(*l);
    });
  }

  std::weak_ptr<QuarroStreamListener> listener_;
  QuarroStreamSession::MainQueue main_;
  // Before the video queue, so that the queue's last drain finds it still there.
  VideoUnitQueue videoUnits_;
  std::unique_ptr<platform::dispatch::SerialQueue> videoQueue_;
  std::unique_ptr<platform::dispatch::SerialQueue> audioQueue_;
};

}  // namespace

// The key-frame function is only stored here. listener_ is initialised before session_, so the
// function must read session_ when it is called and not copy the pointer now.
QuarroStreamSession::QuarroStreamSession(std::weak_ptr<QuarroStreamListener> listener, MainQueue mainQueue,
                                         const Clock& clock)
    : listener_(std::make_unique<BridgeListener>(std::move(listener), std::move(mainQueue), clock,
                                                 [this] { session_->requestIdr(); })),
      session_(std::make_unique<client::StreamSession>()) {}

// Defined where both member types are complete; the header only forward-declares them.
QuarroStreamSession::~QuarroStreamSession() = default;

void QuarroStreamSession::start(const QuarroStreamConfig& c) {
  client::SessionConfig config;
  // A missing host becomes an empty string, since the core's field is not optional.
  config.host = c.host.value_or(std::string());
  // The ports are int in the interface's record and 16 bits in the core's. Callers must stay
  // within 0 to 65535, as the cast keeps only the low 16 bits: 70000 would become 4464.
  config.rtspPort = static_cast<std::uint16_t>(c.rtspPort);
  config.videoPort = static_cast<std::uint16_t>(c.videoPort);
  config.controlPort = static_cast<std::uint16_t>(c.controlPort);
  config.audioPort = static_cast<std::uint16_t>(c.audioPort);
  config.rikey = c.rikey;
  config.rikeyid = c.rikeyid;
  config.codec = c.codec == 1 ? client::VideoCodec::hevc : client::VideoCodec::h264;
  config.width = c.width;
  config.height = c.height;
  config.fps = c.fps;
  config.bitrateKbps = c.bitrateKbps;
  config.rtspEncrypted = c.rtspEncrypted;
  // Must come before the core starts, because units may arrive at once and need this session's
  // bound. Two frame intervals at 60 fps are 2000000 / 60 = 33333 microseconds; a rate of zero or
  // less counts as 60. It also ends a wait for a key frame left by an earlier session. The cast
  // holds because the constructor puts nothing but a BridgeListener into listener_.
  static_cast<BridgeListener&>(*listener_).videoUnits().startSession(VideoUnitQueue::boundForRate(c.fps));
  config.clientFeatureBit0 = true;
  config.clientFeatureBit1 = true;
  // The core gets a plain pointer; ownership stays with listener_.
  session_->start(config, listener_.get());
}

void QuarroStreamSession::stop() {
  session_->stop();
}

QuarroStreamStats QuarroStreamSession::stats() const {
  return session_->stats();
}

// Read under the queue's own lock, so it may be called while units arrive. The unit being
// delivered has already left the queue and is not counted.
std::size_t QuarroStreamSession::videoUnitsWaiting() const {
  return static_cast<BridgeListener&>(*listener_).videoUnits().waiting();
}

// The total covers the life of this object: starting another session does not reset it, so figures
// for one session need a difference.
std::uint64_t QuarroStreamSession::videoUnitsDropped() const {
  return static_cast<BridgeListener&>(*listener_).videoUnits().droppedTotal();
}

bool QuarroStreamSession::penTouchSupported() const {
  return session_->penTouchSupported();
}

void QuarroStreamSession::sendMouseMove(int dx, int dy) {
  session_->sendMouseMove(dx, dy);
}
void QuarroStreamSession::sendMouseMoveAbs(int x, int y, int refWidth, int refHeight) {
  session_->sendMouseMoveAbs(x, y, refWidth, refHeight);
}
void QuarroStreamSession::sendMouseButton(int button, bool down) {
  session_->sendMouseButton(button, down);
}
void QuarroStreamSession::sendScroll(int amount) {
  session_->sendScroll(amount);
}
void QuarroStreamSession::sendHScroll(int amount) {
  session_->sendHScroll(amount);
}
void QuarroStreamSession::sendKey(int key, bool down, int modifiers) {
  session_->sendKey(key, down, modifiers);
}
void QuarroStreamSession::sendText(const std::optional<std::string>& t) {
  // No value sends nothing, whereas an empty string is a value and is passed to the core.
  if (t) session_->sendText(*t);
}
void QuarroStreamSession::sendClipboardText(const std::optional<std::string>& t) {
  // The same distinction as in sendText: an empty clipboard text is still forwarded.
  if (t) session_->sendClipboardText(*t);
}
void QuarroStreamSession::sendController(int number, int activeMask, int buttons, int leftTrigger,
                                         int rightTrigger, int lx, int ly, int rx, int ry) {
  session_->sendController(number, activeMask, buttons, leftTrigger, rightTrigger, lx, ly, rx, ry);
}
void QuarroStreamSession::sendControllerArrival(int number, int type, int capabilities,
                                                int supportedButtons) {
  session_->sendControllerArrival(number, type, capabilities, supportedButtons);
}
void QuarroStreamSession::sendTouchEvent(int eventType, int pointerId, float x, float y, float pressure) {
  session_->sendTouch(eventType, pointerId, x, y, pressure);
}
void QuarroStreamSession::sendPenEvent(int eventType, int toolType, int buttons, float x, float y,
                                       float pressure, int rotation, int tilt) {
  session_->sendPen(eventType, toolType, buttons, x, y, pressure, rotation, tilt);
}
// For requests from the user interface. When decoding falls behind, the video queue's request goes
// straight to the core's method of the same name.
void QuarroStreamSession::requestIdr() {
  session_->requestIdr();
}

}  // namespace quarro::bridge
