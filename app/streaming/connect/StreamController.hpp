// The spine of one in-app stream. Given a session configuration it builds an attempt (audio player, video
// decoder, the listener of the core's callbacks, a facade session, a gamepad observer), starts it, and
// publishes what the stream window shows: status, log, picture size, host cursor and frame counters. It
// reconnects on its own after an established connection drops (1, 2, 4, 8 and 15 seconds apart, asking the
// workspace where to go when it can), and never makes the main thread wait for the core. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "QuarroStreamConfig.hpp"
#include "streaming/connect/ReconnectTarget.hpp"
#include "streaming/connect/StreamLogLine.hpp"
#include "streaming/connect/StreamStatus.hpp"
#include "streaming/media/AudioPlayer.hpp"
#include "streaming/media/GamepadObserver.hpp"
#include "streaming/media/HostCursor.hpp"
#include "streaming/media/SessionConfig.hpp"
#include "streaming/media/StreamInputForwarder.hpp"
#include "streaming/media/StreamServices.hpp"
#include "streaming/media/StreamStatsProvider.hpp"
#include "streaming/media/VideoDecoder.hpp"

namespace quarro::app {

class StreamController : public platform::ui::ObservableObject {
 public:
  using Status = StreamStatus;
  using Line = StreamLogLine;
  using RefreshTarget = std::function<platform::dispatch::Async<ReconnectTarget>()>;

  static constexpr int reconnectMaxAttempts = 5;
  static constexpr double reconnectBaseDelay = 1.0;  // seconds
  static constexpr double reconnectMaxDelay = 15.0;
  static constexpr double movingWaitLimit = 240.0;
  // The log keeps its newest entries only, so a long session cannot grow it without bound.
  static constexpr std::size_t maxLines = 500;
  // The host hears at most one key-frame request from the decoder per interval.
  static constexpr std::chrono::milliseconds idrRequestInterval{500};

  explicit StreamController(StreamServices services = StreamServices::standard());
  ~StreamController() override;
  StreamController(const StreamController&) = delete;
  StreamController& operator=(const StreamController&) = delete;

  // A fresh run with this configuration: any pending reconnection is dropped, the log emptied, and an
  // attempt launched. Returns at once; the outcome shows in `status`.
  void start(SessionConfig config);
  // Ends the run: no reconnection, the attempt torn down, `status` idle. Log and configuration are kept.
  void stop();

  platform::ui::Published<Status> status;
  platform::ui::Published<std::vector<Line>> lines;
  platform::ui::Published<int> videoFramesDecoded;
  platform::ui::Published<bool> videoHasPicture;
  platform::ui::Published<int> audioFramesPlayed;
  platform::ui::Published<std::optional<HostCursor>> hostCursor;
  platform::ui::Published<int> streamWidth;
  platform::ui::Published<int> streamHeight;

  // Called with the new status after each actual change.
  std::function<void(const Status&)> onStatusChanged;
  // Called with the new width and height when the stream's picture size changes.
  std::function<void(int, int)> onResolutionChanged;
  // Asked before each reconnection attempt when set; without it the last configuration is used again.
  RefreshTarget refreshTarget;

  // The current attempt's decoder (none between attempts); the input sink and statistics live as long as
  // the controller.
  const std::shared_ptr<VideoDecoder>& videoDecoder() const noexcept { return videoDecoder_; }
  const std::shared_ptr<StreamInputForwarder>& inputForwarder() const noexcept { return inputForwarder_; }
  const std::shared_ptr<StreamStatsProvider>& stats() const noexcept { return stats_; }
  const std::optional<SessionConfig>& lastConfig() const noexcept { return lastConfig_; }
  // The executor of the main thread the controller publishes on.
  platform::dispatch::MainExecutor& mainExecutor() const noexcept { return *env_.main; }
  int reconnectAttempt() const noexcept { return reconnectAttempt_; }

  // The facade configuration of a session configuration: host, the RTSP, video, control and audio ports,
  // key, codec, picture, rate and RTSP encryption. The other ports and the surround mode stay behind.
  static bridge::QuarroStreamConfig bridgeConfig(const SessionConfig& config);

  class Listener;

 private:
  void launch(const SessionConfig& config);
  void teardownSession();
  void setStatus(Status next);
  void append(std::string text);
  void onStreamSize(int width, int height, std::uint64_t generation);
  void onDecoderNeedsIdr();
  void startStatsPolling();
  void scheduleReconnect(const std::string& reason);
  bool reconnectionAllowed() const;
  void onStageFailed(const std::string& stage, int code);
  void onConnectionStarted();
  void onConnectionTerminated(int code);
  void onStatusUpdate(int value);
  void onCursorShape(const std::vector<std::uint8_t>& rgba, int width, int height, int hotspotX,
                     int hotspotY);

  StreamServices env_;
  // Handed weakly to every callback and task: once the controller is gone they find nothing.
  platform::dispatch::Lifetime life_;
  std::shared_ptr<FacadeSession> session_;
  std::shared_ptr<Listener> listener_;
  std::uint64_t attempt_ = 0;  // which launch the current listener and decoder belong to
  std::uint64_t run_ = 0;      // which start() or stop() came last
  std::optional<SessionConfig> lastConfig_;
  int reconnectAttempt_ = 0;
  platform::dispatch::Task reconnectTask_;
  bool manualStop_ = false;
  Status previousStableStatus_ = Status::idle();
  std::optional<platform::dispatch::Clock::TimePoint> movingSince_;
  platform::dispatch::Task statsTask_;
  std::shared_ptr<VideoDecoder> videoDecoder_;
  std::shared_ptr<StreamStatsProvider> stats_;
  std::shared_ptr<StreamInputForwarder> inputForwarder_;
  std::shared_ptr<AudioPlayer> audioPlayer_;
  std::unique_ptr<GamepadObserver> gamepad_;
  int cursorGeneration_ = 0;
  std::uint64_t lastFormatGeneration_ = 0;
  std::optional<platform::dispatch::Clock::TimePoint> lastIdrRequest_;
};

}  // namespace quarro::app
