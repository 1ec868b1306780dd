// Per-second windows over the counters, and the published snapshot.
#include "streaming/media/StreamStatsProvider.hpp"

#include <algorithm>
#include <chrono>

namespace quarro::app {
namespace {

// Fields not set here keep their defaults: rates at 0, optional figures empty and connection
// status -1.
StreamStats startSnapshot(int width, int height, std::string codec) {
  StreamStats s;
  s.streamWidth = width;
  s.streamHeight = height;
  s.codec = std::move(codec);
  return s;
}

}  // namespace

StreamStatsProvider::StreamStatsProvider(Services services) : stats(*this), services_(services) {
  counters_.windowStart = services_.clock->now();
}

void StreamStatsProvider::start(int width, int height, std::string codec) {
  {
    std::lock_guard lock(mutex_);
    counters_.width = width;
    counters_.height = height;
    // Copied, not moved, because the start snapshot below still needs the string.
    counters_.codec = codec;
    resetWindowLocked();
  }
  // Published after the lock is released, so code reacting to the change can call counters()
  // without blocking on the mutex.
  stats = startSnapshot(width, height, std::move(codec));
  timer_ = platform::dispatch::Timer::repeating(services_.main->executor(), *services_.clock,
                                                std::chrono::seconds{1}, [this] { publish(); });
}

void StreamStatsProvider::stop() {
  timer_.invalidate();
  {
    std::lock_guard lock(mutex_);
    resetWindowLocked();
  }
  stats = StreamStats{};
}

// The caller must hold mutex_. Only the per-window figures are cleared; picture size, codec, core
// figures, connection status and audio channels carry over to the next window.
void StreamStatsProvider::resetWindowLocked() {
  counters_.incomingCount = 0;
  counters_.droppedCount = 0;
  counters_.decodeCount = 0;
  counters_.renderCount = 0;
  counters_.decodeTimeAccumMs = 0;
  counters_.renderTimeAccumMs = 0;
  counters_.decodeSamples = 0;
  counters_.renderSamples = 0;
  counters_.windowStart = services_.clock->now();
}

void StreamStatsProvider::publish() {
  Counters c;
  double seconds;
  {
    std::lock_guard lock(mutex_);
    // Copying and clearing under one lock puts each event in exactly one window; an update()
    // arriving later counts towards the next.
    c = counters_;
    // Uses the time that really passed, as a tick can come late: 59 pictures in 1.003 s give 58.8
    // a second. The floor of 0.001 prevents division by zero.
    seconds = std::max(0.001,
                       std::chrono::duration<double>(services_.clock->now() - counters_.windowStart).count());
    resetWindowLocked();
  }
  StreamStats s = stats.get();
  s.streamWidth = c.width;
  s.streamHeight = c.height;
  s.codec = c.codec;
  s.incomingFps = c.incomingCount / seconds;
  s.decodeFps = c.decodeCount / seconds;
  s.renderFps = c.renderCount / seconds;
  // The 100.0 makes this floating-point division: 3 dropped of 60 incoming give 5 percent.
  s.jitterDropPercent =
      c.incomingCount > 0 ? std::optional<double>(100.0 * c.droppedCount / c.incomingCount) : std::nullopt;
  // Averages divide by their own sample count, not by decodeCount: 120 ms over 40 samples is 3 ms,
  // and no samples give 0.
  s.decodeMs = c.decodeSamples > 0 ? c.decodeTimeAccumMs / c.decodeSamples : 0;
  s.renderMs = c.renderSamples > 0 ? c.renderTimeAccumMs / c.renderSamples : 0;
  // Core figures stay empty until coreValid is set, so an unmeasured value is not shown as a real
  // 0.
  auto core = [&](double value) { return c.coreValid ? std::optional<double>(value) : std::nullopt; };
  s.hostLatencyAvgMs = core(c.coreHostLatencyMs);
  s.networkLossPercent = core(c.coreLossPercent);
  s.rttMs = core(c.coreRttMs);
  s.rttVarianceMs = core(c.coreRttVarianceMs);
  s.avgBitrateMbps = core(c.coreBitrateMbps);
  s.connectionStatus = c.connectionStatus;
  s.audioChannels = c.audioChannels;
  stats = std::move(s);
}

}  // namespace quarro::app
