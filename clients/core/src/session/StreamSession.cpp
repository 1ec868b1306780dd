// The stream session: eleven bring-up stages on a session thread, then statistics, input forwarding and a
// fixed-order teardown. Every early end is reported to the listener exactly once per run.
#include "quarro/client/session/StreamSession.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "quarro/client/audio/AudioReceiver.hpp"
#include "quarro/client/bytes/Hex.hpp"
#include "quarro/client/control/ControlStream.hpp"
#include "quarro/client/input/InputSender.hpp"
#include "quarro/client/rtsp/RtspClient.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

namespace quarro::client {
namespace {

// Runs one streaming session at a time. start launches a thread that brings up audio, RTSP,
// control and video in turn; a stage that cannot go on throws StageEnded, which run catches.
// Components report to the listener through TerminationGate, and user input travels through
// InputSender to the control stream while activeControl is set. start, stop and the destructor
// share one teardown that raises cancel, joins the thread, stops the components and then destroys
// them. The lifecycle lock serialises these calls, controlMutex guards the input path, and the
// components lock shields the pointers from the statistics poll.
constexpr const char* kClientVersion = "7.1.431.-1";

// Passes every callback on, except that a termination reaches the listener only once per run, whichever
// component (session, control stream) reports it first.
class TerminationGate final : public IStreamListener {
 public:
  // Keeps references to the session's listener pointer and flag, not copies, so one gate serves
  // every run: start changes both without rebuilding it.
  TerminationGate(IStreamListener*& listener, std::atomic<bool>& reported)
      : listener_(listener), reported_(reported) {}

  void report(int code) {
    // exchange returns the old value, so when two threads report at once only the one that finds
    // false calls the listener. The flag is set even when there is no listener.
    if (!reported_.exchange(true) && listener_) listener_->onConnectionTerminated(code);
  }

  void onStageStarting(const std::string& s) override {
    if (listener_) listener_->onStageStarting(s);
  }
  void onStageComplete(const std::string& s) override {
    if (listener_) listener_->onStageComplete(s);
  }
  void onStageFailed(const std::string& s, int code) override {
    if (listener_) listener_->onStageFailed(s, code);
  }
  void onConnectionStarted() override {
    if (listener_) listener_->onConnectionStarted();
  }
  // Terminations raised by a component enter here and fall under the same once-per-run rule as the
  // session's own.
  void onConnectionTerminated(int code) override { report(code); }
  void onConnectionStatusUpdate(int status) override {
    if (listener_) listener_->onConnectionStatusUpdate(status);
  }
  void onLog(const std::string& line) override {
    if (listener_) listener_->onLog(line);
  }
  void onVideoDecodeUnit(const VideoDecodeUnit& unit) override {
    if (listener_) listener_->onVideoDecodeUnit(unit);
  }
  void onAudioFrame(const AudioFrame& frame) override {
    if (listener_) listener_->onAudioFrame(frame);
  }
  void onRumble(int controller, int low, int high) override {
    if (listener_) listener_->onRumble(controller, low, high);
  }
  void onCursorShape(const CursorShape& shape) override {
    if (listener_) listener_->onCursorShape(shape);
  }
  void onClipboardText(const std::string& text) override {
    if (listener_) listener_->onClipboardText(text);
  }

 private:
  IStreamListener*& listener_;
  std::atomic<bool>& reported_;
};

// A stage that ended the run early; the thread unwinds to its top and ends there.
struct StageEnded {};

}  // namespace

struct StreamSession::Impl {
  SessionConfig config;
  IStreamListener* listener = nullptr;
  std::thread sessionThread;
  std::atomic<bool> cancel{false};
  net::ITransportFactory* transportFactory = nullptr;
  boost::asio::io_context resolverContext;
  // Components are created by the session thread and destroyed by teardown; `components` keeps the
  // statistics poll from reading one while it is being created or destroyed.
  mutable std::mutex components;
  std::unique_ptr<audio::AudioReceiver> audio;
  std::unique_ptr<video::VideoReceiver> video;
  std::unique_ptr<control::ControlStream> control;
  std::unique_ptr<input::InputSender> input;
  std::mutex controlMutex;
  // Non-owning pointer to the stream in `control`, guarded by controlMutex. It is set after the
  // link has started and cleared before the stream is stopped; while it is null, input is dropped.
  control::ControlStream* activeControl = nullptr;
  std::atomic<bool> terminationReported{false};
  // Zero until the handshake succeeds, so pen and touch count as unsupported up to then.
  std::atomic<std::uint32_t> hostFeatureFlags{0};
  std::atomic<bool> connected{false};
  // Guards the four prev fields below, which hold the previous poll's readings. They are mutable
  // because stats is const.
  mutable std::mutex statsMutex;
  mutable std::uint64_t prevBytes = 0;
  mutable std::uint32_t prevFrames = 0;
  mutable std::chrono::steady_clock::time_point prevTime;
  mutable bool havePrev = false;
  // Held by start, stop and the destructor throughout, so two teardowns cannot interleave.
  // teardown does not lock it itself, since its callers already hold it.
  std::mutex lifecycle;
  // Components receive the address of this gate, so Impl must stay at one address and outlive
  // them; StreamSession keeps it on the heap.
  TerminationGate gate{listener, terminationReported};

  Impl() {
    // The sender is made once and outlives single runs, so it looks up the current control stream
    // for each packet. Holding the lock during the send keeps teardown from retiring the stream
    // halfway through.
    input = std::make_unique<input::InputSender>([this](const Bytes& packet, std::uint8_t channel) {
      std::lock_guard lock(controlMutex);
      if (activeControl) activeControl->sendInput(packet, channel);
    });
  }

  void log(const std::string& line) { gate.onLog(line); }
  void stageStarting(const char* name) { gate.onStageStarting(name); }
  void stageComplete(const char* name) { gate.onStageComplete(name); }

  // Tells the listener of the failed stage first and of the termination second, then unwinds. It
  // must be called on the session thread below run, where StageEnded is caught; it never returns,
  // so callers need no return after it.
  [[noreturn]] void fail(const char* name, const std::string& text, int code) {
    if (!text.empty()) log(text);
    gate.onStageFailed(name, code);
    gate.report(kTerminationCode);
    throw StageEnded{};
  }

  // Called between stages, so a stop that arrives inside a blocking stage takes effect here at the
  // latest once that stage returns. Unlike fail, it reports a termination but no failed stage.
  void cancelCheck() {
    if (cancel.load()) {
      gate.report(kTerminationCode);
      throw StageEnded{};
    }
  }

  // Top of the session thread. An exception leaving a std::thread function would end the process,
  // so everything is caught here. The StageEnded handler is empty because whoever threw it has
  // already reported.
  void run() {
    try {
      stages();
    } catch (const StageEnded&) {
    } catch (const std::exception& e) {
      log(std::string("session: uncaught exception: ") + e.what());
      gate.report(kTerminationCode);
    } catch (...) {
      log("session: uncaught exception (unknown)");
      gate.report(kTerminationCode);
    }
  }

  // On success the function returns and the thread ends, while the components it created keep
  // working until teardown. Each component is stored in its member before it is started, so
  // teardown also finds one whose start failed.
  void stages() {
    stageStarting("PLATFORM_INIT");
    cancelCheck();
    stageComplete("PLATFORM_INIT");

    stageStarting("NAME_RESOLUTION");
    // With a transport factory set, the name lookup is skipped and the stage completes at once.
    if (!transportFactory) {
      boost::asio::ip::tcp::resolver resolver(resolverContext);
      boost::system::error_code ec;
      boost::asio::ip::tcp::resolver::results_type found;
      // An empty name would resolve to this machine's own addresses; it names no host.
      if (config.host.empty()) {
        ec = boost::asio::error::host_not_found;
      } else {
        // The lookup only proves that the name resolves: the addresses found are not passed on,
        // and the components receive the host name itself.
        found = resolver.resolve(config.host, std::to_string(config.rtspPort), ec);
      }
      if (ec || found.empty()) {
        // A resolver error passes its own value to the listener; an empty result without an error
        // is reported as 0.
        fail("NAME_RESOLUTION", "NAME_RESOLUTION: failed to resolve " + config.host + ": " + ec.message(),
             ec ? ec.value() : 0);
      }
    }
    cancelCheck();
    stageComplete("NAME_RESOLUTION");

    stageStarting("AUDIO_STREAM_INIT");
    {
      audio::AudioReceiverConfig ac;
      ac.host = config.host;
      ac.port = config.audioPort;
      // Audio starts before the handshake, when the host's wishes are not yet known, so it begins
      // unencrypted and is updated after RTSP.
      ac.encrypted = false;
      ac.key = config.rikey;
      ac.keyId = config.rikeyid;
      ac.warmupFrames = 100;
      auto made = std::make_unique<audio::AudioReceiver>(std::move(ac), &gate);
      if (transportFactory) made->setTransport(transportFactory->createDatagramTransport("audio"));
      // The raw pointer stays usable after ownership moves into the member, so start can run
      // outside the lock and does not hold up the statistics poll.
      audio::AudioReceiver* raw = made.get();
      {
        std::lock_guard lock(components);
        audio = std::move(made);
      }
      if (!raw->start()) fail("AUDIO_STREAM_INIT", "AUDIO_STREAM_INIT: failed to raise audio receive", -1);
    }
    stageComplete("AUDIO_STREAM_INIT");
    cancelCheck();

    stageStarting("RTSP_HANDSHAKE");
    rtsp::RtspResult result;
    // A starting value only: a successful DESCRIBE overwrites it with the codec chosen there.
    result.codec = VideoCodec::hevc;
    {
      rtsp::RtspClient client(config, kClientVersion);
      if (transportFactory) client.setChannel(transportFactory->createRtspChannel());
      const rtsp::RtspOutcome outcome = client.run(result, &cancel);
      if (outcome.code != 0) {
        // A host that refuses with status 404 is reported as 404; a channel failure has detail 0,
        // so its code 1 or 2 is reported.
        fail("RTSP_HANDSHAKE", "RTSP_HANDSHAKE: " + outcome.message,
             outcome.detail != 0 ? outcome.detail : outcome.code);
      }
    }
    log("RTSP_HANDSHAKE ok: codec=" + std::string(result.codec == VideoCodec::hevc ? "HEVC" : "H264") +
        " video_port=" + std::to_string(result.videoPort) +
        " audio_port=" + std::to_string(result.audioPort) +
        " control_port=" + std::to_string(result.controlPort) + " session=" + result.session +
        " connectData=" + std::to_string(result.connectData) + " ping=" + bytes::toHex(result.pingPayload));
    // Stored before the stage is announced complete, so a listener that asks about pen and touch
    // support in that callback gets the host's answer.
    hostFeatureFlags.store(static_cast<std::uint32_t>(result.hostFeatureFlags));
    stageComplete("RTSP_HANDSHAKE");
    cancelCheck();
    // A different port is only logged; the receiver keeps the configured one.
    if (result.audioPort != config.audioPort) {
      log("AUDIO: SETUP server_port=" + std::to_string(result.audioPort) + " != default " +
          std::to_string(config.audioPort) + " (ping to default port)");
    }
    // The receiver is already running, so the values learned in the handshake are handed to it
    // now. An empty payload is not passed on.
    if (!result.pingPayload.empty()) audio->setPingPayload(result.pingPayload);
    audio->setEncryption(result.audioEncrypted, config.rikey, config.rikeyid);

    stageStarting("CONTROL_STREAM_INIT");
    control::ControlStream* controlRaw = nullptr;
    {
      control::ControlConfig cc{.host = config.host,
                                .port = result.controlPort,
                                .connectData = result.connectData,
                                .rikey = config.rikey};
      auto made = std::make_unique<control::ControlStream>(std::move(cc), &gate);
      if (transportFactory) made->setTransport(transportFactory->createControlTransport());
      controlRaw = made.get();
      {
        std::lock_guard lock(components);
        control = std::move(made);
      }
      // The empty text makes fail skip its log line, while the stage failure and the termination
      // are still reported.
      if (!controlRaw->init()) fail("CONTROL_STREAM_INIT", "", -1);
      controlRaw->setCancelFlag(&cancel);
    }
    stageComplete("CONTROL_STREAM_INIT");
    cancelCheck();

    stageStarting("VIDEO_STREAM_INIT");
    {
      video::VideoReceiverConfig vc;
      vc.host = config.host;
      vc.port = result.videoPort;
      vc.pingPayload = result.pingPayload;
      vc.codec = result.codec;
      vc.shardPayloadSize = 0;
      vc.minParity = 2;
      vc.encrypted = (result.encryptionEnabled & 0x02) != 0;
      vc.key = config.rikey;
      // The callback keeps a plain pointer to the control stream, so control must be created
      // before video and destroyed after it; teardown keeps to that order.
      auto made = std::make_unique<video::VideoReceiver>(std::move(vc), &gate,
                                                         [controlRaw] { controlRaw->requestIdr(); });
      if (transportFactory) made->setTransport(transportFactory->createDatagramTransport("video"));
      video::VideoReceiver* raw = made.get();
      {
        std::lock_guard lock(components);
        video = std::move(made);
      }
      if (!raw->start()) fail("VIDEO_STREAM_INIT", "VIDEO_STREAM_INIT: failed to raise video receive", -1);
    }
    stageComplete("VIDEO_STREAM_INIT");

    stageStarting("INPUT_STREAM_INIT");
    log("INPUT_STREAM_INIT: input channel = control thread (§11 input — InputSender)");
    stageComplete("INPUT_STREAM_INIT");
    cancelCheck();

    stageStarting("CONTROL_STREAM_START");
    if (!controlRaw->start()) fail("CONTROL_STREAM_START", "", -1);
    {
      // teardown raises cancel before it takes this lock. Either the flag is already visible here
      // and the pointer stays null, or teardown gets the lock later and clears it.
      std::lock_guard lock(controlMutex);
      // Teardown may have begun while the link came up; then input must not reach it.
      if (!cancel.load()) activeControl = controlRaw;
    }
    stageComplete("CONTROL_STREAM_START");
    cancelCheck();

    // This stage and the audio one after it only log and notify, because both receivers have been
    // running since their init stages.
    stageStarting("VIDEO_STREAM_START");
    log("VIDEO_STREAM_START: ping + RTP/FEC receive active; decode-unit→listener (decode M4b)");
    stageComplete("VIDEO_STREAM_START");

    stageStarting("AUDIO_STREAM_START");
    log("AUDIO_STREAM_START: ping + RTP/FEC/Opus receive active; PCM→onAudioFrame (render M5b)");
    stageComplete("AUDIO_STREAM_START");

    stageStarting("INPUT_STREAM_START");
    log("INPUT_STREAM_START: §11 input active (sendMouse/Key/… → control)");
    stageComplete("INPUT_STREAM_START");
    cancelCheck();

    // Set before the callback, so a listener that polls statistics from onConnectionStarted is not
    // turned away as unconnected.
    connected.store(true);
    gate.onConnectionStarted();
    log("onConnectionStarted: control + video receive + audio receive + input are up (native video decode "
        "M4b, "
        "audio render M5b)");
  }

  // May be called when nothing is running, as on the first start: the thread is then not joinable
  // and the pointers are null. Callers must hold the lifecycle lock.
  void teardown() {
    connected.store(false);
    // Must come before the join, or the join could wait for the entire bring-up.
    cancel.store(true);
    resolverContext.stop();
    {
      // Taking the lock waits for a send in progress; after that no input reaches the stream being
      // stopped.
      std::lock_guard lock(controlMutex);
      activeControl = nullptr;
    }
    // A thread cannot join itself, which is what would happen if a listener callback on the
    // session thread called stop.
    if (sessionThread.joinable() && sessionThread.get_id() != std::this_thread::get_id())
      sessionThread.join();
    // Everything is stopped before anything is destroyed, because the video receiver can still
    // call into the control stream.
    if (audio) audio->stop();
    if (video) video->stop();
    if (control) control->stop();
    // The pointers move to locals under the lock, so a poll sees either live components or null.
    // The destructors then run outside the lock and do not block it.
    std::unique_ptr<audio::AudioReceiver> a;
    std::unique_ptr<video::VideoReceiver> v;
    std::unique_ptr<control::ControlStream> c;
    {
      std::lock_guard lock(components);
      a = std::move(audio);
      v = std::move(video);
      c = std::move(control);
    }
    // The explicit order matters: left to themselves, the locals would be destroyed in reverse,
    // control before video, while video still holds a callback into control.
    a.reset();
    v.reset();
    c.reset();
  }
};

StreamSession::StreamSession() : impl_(std::make_unique<Impl>()) {}

StreamSession::~StreamSession() {
  // The guard is released at the end of this body, before impl_ and the mutex inside it are
  // destroyed.
  std::lock_guard lock(impl_->lifecycle);
  impl_->teardown();
}

// The pointer is borrowed and read by the session thread, so set it before start and keep the
// factory alive during the run.
void StreamSession::setTransportFactory(net::ITransportFactory* factory) {
  impl_->transportFactory = factory;
}

void StreamSession::start(const SessionConfig& config, IStreamListener* listener) {
  Impl& d = *impl_;
  std::lock_guard lock(d.lifecycle);
  d.teardown();
  // The flags are reset only after teardown has joined the old thread; clearing cancel earlier
  // could let the old bring-up carry on.
  d.cancel.store(false);
  d.terminationReported.store(false);
  d.hostFeatureFlags.store(0);
  {
    std::lock_guard stats(d.statsMutex);
    // Drops the old baseline, so the first poll of the new run is not measured against the
    // previous run's counters.
    d.havePrev = false;
  }
  // teardown stopped this context, and a stopped io_context has to be restarted before it can run
  // again.
  d.resolverContext.restart();
  // Config and listener are written before the new thread exists, so it can read them without a
  // lock.
  d.config = config;
  d.listener = listener;
  d.sessionThread = std::thread([&d] { d.run(); });
}

void StreamSession::stop() {
  std::lock_guard lock(impl_->lifecycle);
  impl_->teardown();
}

// Rates come from the difference between two polls, so the first poll of a run has none. Several
// pollers share one baseline and shorten each other's intervals.
SessionStats StreamSession::stats() const {
  const Impl& d = *impl_;
  SessionStats s;
  std::uint32_t frames = 0;
  std::uint64_t bytes = 0;
  {
    std::lock_guard lock(d.components);
    // Returns the default statistics and leaves the baseline untouched unless the session is
    // connected and both streams exist.
    if (!d.connected.load() || !d.control || !d.video) return s;
    s.valid = true;
    s.rttMs = d.control->roundTripTimeMs();
    s.rttVarianceMs = d.control->roundTripVarianceMs();
    s.hostProcLatencyMs = d.video->avgHostLatencyMs();
    frames = d.video->framesAssembled();
    const std::uint32_t dropped = d.video->droppedFrames();
    const std::uint32_t sum = frames + dropped;
    // With 95 frames assembled and 5 dropped the loss is 5 * 100.0 / 100 = 5 percent; the check
    // avoids dividing by zero before any frame arrives.
    s.networkLossPct = sum != 0 ? dropped * 100.0 / sum : 0.0;
    bytes = d.video->totalBytes() + (d.audio ? d.audio->totalBytes() : 0);
  }
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(d.statsMutex);
  if (d.havePrev) {
    const double dt = std::chrono::duration<double>(now - d.prevTime).count();
    // Polls 0.05 seconds apart or less leave the rates at their defaults, yet still move the
    // baseline.
    if (dt > 0.05) {
      // Unsigned subtraction survives a counter wrap: from 4294967290 to 10 counts as 16 frames.
      s.recvFps = static_cast<std::uint32_t>(frames - d.prevFrames) / dt;
      // 2500000 bytes in one second are 20 megabits per second.
      s.bitrateMbps = static_cast<double>(bytes - d.prevBytes) * 8 / dt / 1000000.0;
    }
  }
  d.prevBytes = bytes;
  d.prevFrames = frames;
  d.prevTime = now;
  d.havePrev = true;
  return s;
}

void StreamSession::sendMouseMove(int dx, int dy) {
  // The casts do not clamp, so callers must stay within -32768 to 32767; 40000 would arrive as
  // -25536.
  impl_->input->mouseMoveRel(static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy));
}

void StreamSession::sendMouseMoveAbs(int x, int y, int refWidth, int refHeight) {
  impl_->input->mouseMoveAbs(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                             static_cast<std::int16_t>(refWidth), static_cast<std::int16_t>(refHeight));
}

void StreamSession::sendMouseButton(int button, bool down) {
  impl_->input->mouseButton(static_cast<std::uint8_t>(button), down);
}

void StreamSession::sendScroll(int amount) {
  impl_->input->scroll(static_cast<std::int16_t>(amount));
}

void StreamSession::sendHScroll(int amount) {
  impl_->input->hScroll(static_cast<std::int16_t>(amount));
}

void StreamSession::sendKey(int key, bool down, int modifiers) {
  const auto code = static_cast<std::uint16_t>(key);
  const auto mods = static_cast<std::uint8_t>(modifiers);
  if (down) {
    impl_->input->keyDown(code, mods);
  } else {
    impl_->input->keyUp(code, mods);
  }
}

void StreamSession::sendText(const std::string& utf8) {
  impl_->input->text(utf8);
}

void StreamSession::sendController(int number, int activeMask, int buttons, int leftTrigger, int rightTrigger,
                                   int lx, int ly, int rx, int ry) {
  impl_->input->multiController(static_cast<std::uint8_t>(number), static_cast<std::uint16_t>(activeMask),
                                static_cast<std::uint32_t>(buttons), static_cast<std::uint8_t>(leftTrigger),
                                static_cast<std::uint8_t>(rightTrigger), static_cast<std::int16_t>(lx),
                                static_cast<std::int16_t>(ly), static_cast<std::int16_t>(rx),
                                static_cast<std::int16_t>(ry));
}

void StreamSession::sendControllerArrival(int number, int type, int capabilities, int supportedButtons) {
  impl_->input->controllerArrival(static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(type),
                                  static_cast<std::uint16_t>(capabilities),
                                  static_cast<std::uint32_t>(supportedButtons));
}

void StreamSession::sendTouch(int eventType, int pointerId, float x, float y, float pressure) {
  // Without the host's feature bit the event is dropped silently, and the caller gets no error.
  if (!penTouchSupported()) return;
  impl_->input->touch(static_cast<std::uint8_t>(eventType), 0, static_cast<std::uint32_t>(pointerId), x, y,
                      pressure);
}

void StreamSession::sendPen(int eventType, int toolType, int buttons, float x, float y, float pressure,
                            int rotation, int tilt) {
  if (!penTouchSupported()) return;
  impl_->input->pen(static_cast<std::uint8_t>(eventType), static_cast<std::uint8_t>(toolType),
                    static_cast<std::uint8_t>(buttons), x, y, pressure, static_cast<std::uint16_t>(rotation),
                    static_cast<std::uint8_t>(tilt));
}

bool StreamSession::penTouchSupported() const {
  // Tests the lowest bit of the flags from DESCRIBE, so flags of 3 count as supported and 2 do
  // not. The value outlasts a stop and is cleared by the next start.
  return (impl_->hostFeatureFlags.load() & 1u) != 0;
}

void StreamSession::sendClipboardText(const std::string& text) {
  // Clipboard text bypasses InputSender, so the lock that the sender's callback normally takes has
  // to be taken here.
  std::lock_guard lock(impl_->controlMutex);
  if (impl_->activeControl) impl_->activeControl->sendClipboardText(text);
}

// Ignored while no control stream is active. The video receiver's own requests reach the control
// stream through its callback, not through here.
void StreamSession::requestIdr() {
  std::lock_guard lock(impl_->controlMutex);
  if (impl_->activeControl) impl_->activeControl->requestIdr();
}

}  // namespace quarro::client
