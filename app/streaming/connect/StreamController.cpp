// Attempts of a stream: launch and teardown, the listener that takes the core's callbacks (decode units and
// audio frames on the facade's queues, the rest on the main thread), the picture size, cursor and log, and
// the once-a-second statistics poll. Reconnection is in StreamControllerReconnect.cpp.
#include "streaming/connect/StreamController.hpp"

#include <boost/asio/post.hpp>

#include "quarro/platform/dispatch/SerialQueue.hpp"
#include "quarro/platform/video/SdlPictureRenderer.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

// One queue for all controllers, created on first use. Because it belongs to no controller, a stop
// queued from a destructor can still run after that controller is gone, and sessions are stopped
// one after another.
platform::dispatch::SerialQueue& teardownQueue() {
  static platform::dispatch::SerialQueue queue("app.quarro.stream-teardown");
  return queue;
}

}  // namespace

// The callbacks of one attempt's facade session. The facade holds it weakly; the controller drops it at
// teardown, and anything of its attempt still under way is ignored once another attempt has begun.
class StreamController::Listener final : public bridge::QuarroStreamListener {
 public:
  // Takes shared ownership of the attempt's decoder, player and statistics, so a callback still
  // running on a facade queue can use them after the controller has let go of its own pointers.
  Listener(StreamController& controller, std::uint64_t attempt, std::shared_ptr<VideoDecoder> decoder,
           std::shared_ptr<AudioPlayer> player, std::shared_ptr<StreamStatsProvider> stats,
           platform::dispatch::MainExecutor& main)
      : controller_(&controller),
        alive_(controller.life_),
        attempt_(attempt),
        decoder_(std::move(decoder)),
        player_(std::move(player)),
        stats_(std::move(stats)),
        main_(platform::dispatch::guardedExecutor(main.executor(), controller.life_)) {}

  void stageStarting(const std::string& stage) override {
    onMain([&](StreamController& c) { c.append("▶ " + stage); });
  }
  void stageComplete(const std::string& stage) override {
    onMain([&](StreamController& c) { c.append("✓ " + stage); });
  }
  void stageFailed(const std::string& stage, int code) override {
    onMain([&](StreamController& c) { c.onStageFailed(stage, code); });
  }
  void connectionStarted() override {
    onMain([](StreamController& c) { c.onConnectionStarted(); });
  }
  void connectionTerminated(int code) override {
    onMain([&](StreamController& c) { c.onConnectionTerminated(code); });
  }
  void connectionStatusUpdate(int status) override {
    onMain([&](StreamController& c) { c.onStatusUpdate(status); });
  }
  void logLine(const std::string& line) override {
    onMain([&](StreamController& c) { c.append(line); });
  }
  void cursorShape(const client::Bytes& rgba, int width, int height, int hotspotX, int hotspotY) override {
    onMain([&](StreamController& c) { c.onCursorShape(rgba, width, height, hotspotX, hotspotY); });
  }
  void clipboardText(const std::string& text) override {
    onMain([&](StreamController& c) { c.inputForwarder_->clipboard().applyFromHost(text); });
  }
  // Rumble from the host is not played on the local pads.

  // The facade's video queue.
  void videoDecodeUnit(const client::Bytes& annexB, int frameType, unsigned int frameNumber,
                       unsigned long long ptsUs, int codec) override {
    if (!decoder_) return;
    stats_->update([](auto& c) { ++c.incomingCount; });
    const DecodeResult result = decoder_->feed(annexB, frameType, frameNumber, ptsUs, codec);
    // A unit that does not reach the layer has been counted as incoming, but not as a decoded
    // frame.
    if (!result.reachedLayer()) return;
    // This runs on the video queue, while the published counters belong to the main thread, so the
    // update is posted. The attempt is compared when the posted work runs: a unit of attempt 4
    // that gets its turn after launch() has moved to 5 is dropped and does not disturb the new
    // count.
    boost::asio::post(main_, [&c = *controller_, attempt = attempt_] {
      if (c.attempt_ != attempt) return;
      c.videoFramesDecoded = c.videoFramesDecoded.get() + 1;
      if (!c.videoHasPicture.get()) c.videoHasPicture = true;
    });
  }

  // The facade's video queue: units given up before the decoder because it fell behind arrived all the same.
  void videoUnitsDropped(int count) override {
    // Both counters move together, so drops stay a part of what arrived: a count of 3 adds 3 to
    // incoming and 3 to dropped.
    stats_->update([count](auto& c) {
      c.incomingCount += count;
      c.droppedCount += count;
    });
  }

  // The facade's audio queue. Frames the player drops because it is full are counted all the same.
  void audioFrame(const client::Bytes& pcm, int sampleCount, int channels, int sampleRate) override {
    if (!player_) return;
    player_->enqueue(pcm, sampleCount, channels, sampleRate);
    stats_->update([&](auto& c) { c.audioChannels = channels; });
    boost::asio::post(main_, [&c = *controller_, attempt = attempt_] {
      if (c.attempt_ != attempt) return;
      c.audioFramesPlayed = c.audioFramesPlayed.get() + 1;
    });
  }

 private:
  // Main-queue callbacks arrive on the main thread; they count only while this is the current attempt's.
  template <class F>
  void onMain(F handle) {
    // Liveness is tested first because the controller is held by a plain pointer and must not be
    // read once it is gone. The second test fails as soon as teardown drops the listener or a new
    // launch replaces it. The handler runs right here, not later, which is why callers may capture
    // their arguments by reference.
    if (!alive_.alive() || controller_->listener_.get() != this) return;
    handle(*controller_);
  }

  StreamController* controller_;
  platform::dispatch::LifetimeGuard alive_;
  std::uint64_t attempt_;
  std::shared_ptr<VideoDecoder> decoder_;
  std::shared_ptr<AudioPlayer> player_;
  std::shared_ptr<StreamStatsProvider> stats_;
  boost::asio::any_io_executor main_;
};

StreamController::StreamController(StreamServices services)
    : status(*this, Status::idle()),
      lines(*this),
      videoFramesDecoded(*this, 0),
      videoHasPicture(*this, false),
      audioFramesPlayed(*this, 0),
      hostCursor(*this),
      streamWidth(*this, 1920),
      streamHeight(*this, 1080),
      env_(std::move(services)) {
  // Factories supplied by the caller are kept; only empty ones get the real session and picture
  // renderer.
  if (!env_.makeSession)
    env_.makeSession = [](std::weak_ptr<bridge::QuarroStreamListener> listener) {
      return makeBridgeFacadeSession(std::move(listener));
    };
  if (!env_.makePictureSink)
    env_.makePictureSink = [] { return std::make_shared<platform::video::SdlPictureRenderer>(); };
  // The statistics and the input forwarder are made once and serve every attempt. Teardown stops
  // the first and takes the session from the second, but replaces neither.
  stats_ = std::make_shared<StreamStatsProvider>(
      StreamStatsProvider::Services{.main = env_.main, .clock = env_.clock});
  inputForwarder_ = std::make_shared<StreamInputForwarder>(env_.clipboard);
}

// Reconnection is cancelled first so it cannot launch a new attempt during teardown. Ending the
// lifetime then turns away callbacks that still hold a guard on this controller.
StreamController::~StreamController() {
  reconnectTask_.cancel();
  teardownSession();
  life_.end();
}

bridge::QuarroStreamConfig StreamController::bridgeConfig(const SessionConfig& config) {
  bridge::QuarroStreamConfig out;
  out.host = config.host;
  out.rtspPort = config.ports.rtsp;
  out.videoPort = config.ports.videoUdp;
  out.controlPort = config.ports.controlUdp;
  out.audioPort = config.ports.audioUdp;
  out.rikey = config.rikey;
  out.rikeyid = config.rikeyid;
  // The bridge takes the codec as a number: 1 for HEVC, 0 for any other value.
  out.codec = config.codec == VideoCodec::hevc ? 1 : 0;
  out.width = config.width;
  out.height = config.height;
  out.fps = config.fps;
  out.bitrateKbps = config.bitrateKbps;
  out.rtspEncrypted = config.rtspEncrypted;
  return out;
}

// Begins a fresh run: the log, the reconnect count and the moving time are cleared here and not in
// launch(), so launching again within a run keeps them. The configuration is stored before the
// launch as the last one used.
void StreamController::start(SessionConfig config) {
  ++run_;
  reconnectTask_.cancel();
  reconnectTask_ = {};
  reconnectAttempt_ = 0;
  movingSince_.reset();
  manualStop_ = false;
  previousStableStatus_ = Status::idle();
  lastConfig_ = config;
  lines = std::vector<Line>{};
  launch(config);
}

void StreamController::stop() {
  ++run_;
  manualStop_ = true;
  reconnectTask_.cancel();
  reconnectTask_ = {};
  reconnectAttempt_ = 0;
  teardownSession();
  // Comes after teardown, so a status handler that reacts to idle finds the session already gone.
  setStatus(Status::idle());
}

// Replaces whatever attempt is running with a new one. The parts are built from the receiving end
// backwards: player, decoder and listener exist before the session that feeds them, and the
// session starts only when input and gamepads are wired to it.
void StreamController::launch(const SessionConfig& config) {
  teardownSession();
  // The decoder callbacks and the listener below carry this number, and work bearing an older one
  // is ignored.
  const std::uint64_t attempt = ++attempt_;
  setStatus(Status::connecting());
  videoFramesDecoded = 0;
  videoHasPicture = false;
  audioFramesPlayed = 0;
  streamWidth = config.width;
  streamHeight = config.height;
  // The new decoder's format reports are compared from zero again, so a high generation left by
  // the previous decoder cannot hide them. Clearing the last key frame request likewise lets this
  // attempt ask at once.
  lastFormatGeneration_ = 0;
  lastIdrRequest_.reset();

  audioPlayer_ = std::make_shared<AudioPlayer>(48000, env_.makeAudioOutput);
  audioPlayer_->start();

  auto& main = *env_.main;
  videoDecoder_ = std::make_shared<VideoDecoder>(
      env_.makePictureSink(), [&main](std::function<void()> work) { main.post(std::move(work)); });
  // The decoder's callbacks count only for this attempt: a late one of an earlier decoder is dropped.
  auto current = [this, alive = platform::dispatch::LifetimeGuard(life_), attempt]() -> StreamController* {
    // The guard is tested before the attempt is read, since reading it needs a live controller.
    return alive.alive() && attempt_ == attempt ? this : nullptr;
  };
  videoDecoder_->setOnNeedsIDR([current] {
    if (auto* c = current()) c->onDecoderNeedsIdr();
  });
  videoDecoder_->setOnRecoveryEscalated([current](int failures) {
    if (auto* c = current())
      c->append("⚠︎ decoder layer rebuilt after " + std::to_string(failures) + " failures");
  });
  videoDecoder_->setOnFormatSize([current](int width, int height, std::uint64_t generation) {
    if (auto* c = current()) c->onStreamSize(width, height, generation);
  });
  // Shown pictures and their render time are counted where the window draws them.
  videoDecoder_->setOnTiming([stats = stats_](double decodeMs) {
    stats->update([&](auto& c) {
      ++c.decodeCount;
      // A time of zero or less counts as a decoded picture but not as a sample. Times of 4, 0 and
      // 6 ms give 3 pictures, 2 samples and 10 ms in total, so the average over samples is 5 ms.
      if (decodeMs > 0) {
        c.decodeTimeAccumMs += decodeMs;
        ++c.decodeSamples;
      }
    });
  });
  stats_->start(config.width, config.height, config.codec == VideoCodec::hevc ? "HEVC" : "H.264");

  // Stored in the member before the session is made: the facade holds the listener only weakly, so
  // this pointer keeps it alive, and main-thread callbacks are accepted only from the listener
  // stored here.
  listener_ = std::make_shared<Listener>(*this, attempt, videoDecoder_, audioPlayer_, stats_, main);
  session_ = env_.makeSession(listener_);
  inputForwarder_->setSession(session_);

  gamepad_ = std::make_unique<GamepadObserver>(inputForwarder_, env_.makeGamepadMonitor);
  gamepad_->swapButtons = env_.settings->swapButtons();
  gamepad_->start();

  session_->start(bridgeConfig(config));
  startStatsPolling();
}

// Can be called when nothing is running: launch(), stop() and the destructor all use it. Polling,
// gamepads and input are detached first, so they no longer use the session when it is handed over
// to be stopped.
void StreamController::teardownSession() {
  statsTask_.cancel();
  statsTask_ = {};
  gamepad_.reset();
  inputForwarder_->setSession(nullptr);
  // The pointer moves into the queued job, which keeps the session alive until its stop() returns,
  // even if the controller is destroyed meanwhile.
  if (session_) {
    // stop() waits for the core's threads: never on the main thread.
    teardownQueue().async([session = std::move(session_)] { session->stop(); });
    session_.reset();
  }
  // The old session may still be stopping in the background; without its listener here, its late
  // main-thread callbacks are ignored.
  listener_.reset();
  if (videoDecoder_) {
    // Reset explicitly, because the listener or a callback under way may still share the decoder
    // and dropping this pointer alone might not end its work. The player is stopped for the same
    // reason.
    videoDecoder_->reset();
    videoDecoder_.reset();
  }
  if (audioPlayer_) {
    audioPlayer_->stop();
    audioPlayer_.reset();
  }
  stats_->stop();
}

// Setting the status it already has notifies nobody. Otherwise the new value is in place before
// the handler runs, so a handler that reads the status sees what it was told.
void StreamController::setStatus(Status next) {
  if (status.get() == next) return;
  status = next;
  if (onStatusChanged) onStatusChanged(next);
}

void StreamController::append(std::string text) {
  auto all = lines.get();
  // The random identifier keeps lines with the same text apart.
  all.push_back({platform::foundation::Uuid::random(), std::move(text)});
  // Drops the oldest lines beyond the limit: a full log that gains one line loses its first. The
  // size test also keeps the unsigned subtraction from wrapping around.
  if (all.size() > maxLines)
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() - maxLines));
  lines = std::move(all);
}

void StreamController::onStreamSize(int width, int height, std::uint64_t generation) {
  // Reports can arrive late or twice. With 3 as the last generation, 2 and 3 are ignored and 4 is
  // taken.
  if (generation <= lastFormatGeneration_) return;
  // Recorded even if the size turns out unusable or unchanged, so an older report cannot take
  // effect afterwards.
  lastFormatGeneration_ = generation;
  if (width < 1 || height < 1) return;
  if (width == streamWidth.get() && height == streamHeight.get()) return;
  streamWidth = width;
  streamHeight = height;
  stats_->update([&](auto& c) {
    c.width = width;
    c.height = height;
  });
  // Called after the published size and the statistics are updated, so the handler can read the
  // new values from the controller.
  if (onResolutionChanged) onResolutionChanged(width, height);
  append("⤢ Stream resolution → " + std::to_string(width) + "×" + std::to_string(height));
}

void StreamController::onDecoderNeedsIdr() {
  // Without a key frame the picture stays frozen: ask the host, but not for every unit that arrives.
  const auto now = env_.clock->now();
  if (lastIdrRequest_ && now - *lastIdrRequest_ < idrRequestInterval) return;
  // Moved only when a request passes the limit. Refused calls do not push the time forward, so a
  // decoder that asks without pause still gets one request through per interval.
  lastIdrRequest_ = now;
  append("⟳ decoder requested IDR");
  if (session_) session_->requestIdr();
}

void StreamController::onConnectionStarted() {
  append("● Connection started");
  setStatus(Status::connected());
  previousStableStatus_ = Status::connected();
  // Cleared only once a connection is up, so failed attempts in a row keep adding to the count.
  reconnectAttempt_ = 0;
}

void StreamController::onCursorShape(const std::vector<std::uint8_t>& rgba, int width, int height,
                                     int hotspotX, int hotspotY) {
  // Goes up for every shape, so the same picture sent twice still makes a distinct value. A shape
  // without area or pixels, such as 0×0, is published too, with its flag false.
  ++cursorGeneration_;
  hostCursor = HostCursor{
      rgba, width, height, hotspotX, hotspotY, width >= 1 && height >= 1 && !rgba.empty(), cursorGeneration_};
}

// Cancels an earlier poll first so two loops never run side by side. The loop sleeps before it
// reads, so the first figures come about a second after launch.
void StreamController::startStatsPolling() {
  statsTask_.cancel();
  statsTask_ =
      platform::dispatch::spawn(env_.main->executor(), life_, [this, &clock = *env_.clock]() -> Async<void> {
        for (;;) {
          co_await clock.sleepFor(std::chrono::seconds{1});
          // The session is looked up anew each second; without one, this turn is skipped and the
          // loop goes on.
          if (!session_) continue;
          const bridge::QuarroStreamStats s = session_->stats();
          // These figures replace the previous ones, unlike the frame counters, which are added
          // up.
          stats_->update([&](auto& k) {
            k.coreValid = s.valid;
            k.coreHostLatencyMs = s.hostProcLatencyMs;
            k.coreLossPercent = s.networkLossPct;
            k.coreRttMs = s.rttMs;
            k.coreRttVarianceMs = s.rttVarianceMs;
            k.coreBitrateMbps = s.bitrateMbps;
          });
        }
      });
}

}  // namespace quarro::app
