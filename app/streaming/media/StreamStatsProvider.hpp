// Turns the raw events of a running stream into one StreamStats snapshot a second. The counters are written
// from the facade's queues, the decoder's thread and the main thread, each time under the one lock; the
// snapshot is published on the main thread.
#pragma once

#include <mutex>
#include <string>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Timer.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/ServiceRef.hpp"
#include "streaming/media/StreamStats.hpp"

namespace quarro::app {

class StreamStatsProvider : public platform::ui::ObservableObject {
 public:
  // What the writers change, only ever through update().
  struct Counters {
    int incomingCount = 0;
    int droppedCount = 0;  // of incomingCount, given up before the decoder
    int decodeCount = 0;
    int renderCount = 0;
    double decodeTimeAccumMs = 0;
    double renderTimeAccumMs = 0;
    int decodeSamples = 0;
    int renderSamples = 0;
    platform::dispatch::Clock::TimePoint windowStart{};
    int width = 0;
    int height = 0;
    std::string codec = "—";
    bool coreValid = false;
    double coreHostLatencyMs = 0;
    double coreLossPercent = 0;
    double coreRttMs = 0;
    double coreRttVarianceMs = 0;
    double coreBitrateMbps = 0;
    int connectionStatus = -1;
    int audioChannels = 0;
  };

  struct Services {
    // Ticks on `main` by `clock` (the monotonic clock, or a virtual one in tests).
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
  };

  explicit StreamStatsProvider(Services services);

  platform::ui::Published<StreamStats> stats;

  // Main thread: resets the window, publishes the start snapshot, and publishes every second from now on.
  void start(int width, int height, std::string codec);
  // Main thread: stops publishing and shows the empty snapshot.
  void stop();

  // Runs `change` on the counters with the lock held; any thread. Keep it to a few field writes.
  template <class F>
  void update(F&& change) {
    std::lock_guard lock(mutex_);
    change(counters_);
  }
  Counters counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
  }

 private:
  void publish();
  void resetWindowLocked();

  Services services_;
  mutable std::mutex mutex_;
  Counters counters_;
  platform::dispatch::Timer timer_;
};

}  // namespace quarro::app
