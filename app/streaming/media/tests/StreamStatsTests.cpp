// Statistics: the verdict table, and the provider's windows in virtual time (rates, averages, the minimum
// window, core figures that count only when valid, and the snapshots of start and stop).
#include <gtest/gtest.h>

#include "quarro/platform/dispatch/VirtualClock.hpp"

#include "streaming/media/StreamStatsProvider.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;

TEST(StreamStats, Verdict) {
  struct Case {
    int status;
    double incoming;
    double decoded;
    int target;
    const char* verdict;
  };
  const Case cases[] = {
      {0, 10, 1, 60, "OKAY"},                              // the host's word wins
      {1, 60, 60, 60, "POOR"},  {-1, 55, 50, 60, "OKAY"},  // 55 >= 54 and 50 >= 49.5
      {-1, 53, 53, 60, "POOR"},                            // below 90 % of the target
      {-1, 60, 53, 60, "POOR"},                            // decoding falls behind
      {-1, 55, 0, 0, "—"},      {-1, 0, 0, 60, "—"},      {7, 0, 0, 60, "—"},
  };
  for (const auto& c : cases) {
    StreamStats s;
    s.connectionStatus = c.status;
    s.incomingFps = c.incoming;
    s.decodeFps = c.decoded;
    EXPECT_EQ(s.verdict(c.target), c.verdict) << c.status << " " << c.incoming << " " << c.decoded;
  }
}

struct ProviderFixture {
  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  StreamStatsProvider provider{{.main = main, .clock = clock}};
};

TEST(StreamStatsProvider, PublishesOneWindowPerSecond) {
  ProviderFixture f;
  f.main.poll();
  f.provider.start(1280, 720, "HEVC");
  EXPECT_EQ(f.provider.stats.get().streamWidth, 1280);
  EXPECT_EQ(f.provider.stats.get().codec, "HEVC");
  f.main.poll();

  f.provider.update([](auto& c) {
    c.incomingCount = 60;
    c.decodeCount = 58;
    c.renderCount = 57;
    c.decodeTimeAccumMs = 6;
    c.decodeSamples = 3;  // one decode report with a time of 0 counted a frame but no sample
    c.renderTimeAccumMs = 10;
    c.renderSamples = 5;
    c.audioChannels = 2;
    c.connectionStatus = 0;
  });
  f.clock.advance(1s);
  StreamStats s = f.provider.stats.get();
  EXPECT_DOUBLE_EQ(s.incomingFps, 60);
  EXPECT_DOUBLE_EQ(s.decodeFps, 58);
  EXPECT_DOUBLE_EQ(s.renderFps, 57);
  EXPECT_DOUBLE_EQ(s.decodeMs, 2);
  EXPECT_DOUBLE_EQ(s.renderMs, 2);
  EXPECT_EQ(s.audioChannels, 2);
  EXPECT_EQ(s.connectionStatus, 0);
  EXPECT_EQ(s.jitterDropPercent, 0.0);  // pictures came and none was given up
  EXPECT_FALSE(s.rttMs);                // the core's figures are not valid yet
  EXPECT_FALSE(s.hostLatencyMinMs);

  // A quiet second: rates and times fall to 0, the rest stays.
  f.clock.advance(1s);
  s = f.provider.stats.get();
  EXPECT_DOUBLE_EQ(s.incomingFps, 0);
  EXPECT_DOUBLE_EQ(s.decodeMs, 0);
  EXPECT_FALSE(s.jitterDropPercent);
  EXPECT_EQ(s.audioChannels, 2);

  // Decoding fell behind: of 60 pictures that came, 15 were given up before the decoder.
  f.provider.update([](auto& c) {
    c.incomingCount = 60;
    c.droppedCount = 15;
  });
  f.clock.advance(1s);
  EXPECT_EQ(f.provider.stats.get().jitterDropPercent, 25.0);

  f.provider.update([](auto& c) {
    c.coreValid = true;
    c.coreRttMs = 12.5;
    c.coreLossPercent = 0.5;
    c.coreBitrateMbps = 20;
    c.coreHostLatencyMs = 3;
    c.coreRttVarianceMs = 1;
  });
  f.clock.advance(1s);
  s = f.provider.stats.get();
  EXPECT_EQ(s.rttMs, 12.5);
  EXPECT_EQ(s.networkLossPercent, 0.5);
  EXPECT_EQ(s.avgBitrateMbps, 20);
  EXPECT_EQ(s.hostLatencyAvgMs, 3);
  EXPECT_EQ(s.rttVarianceMs, 1);
  EXPECT_FALSE(s.peakBitrateMbps);
}

TEST(StreamStatsProvider, AWindowIsNeverShorterThanAMillisecond) {
  ProviderFixture f;
  f.provider.start(1, 1, "H.264");
  f.main.poll();
  f.clock.advance(1s);  // first tick
  // A window that has not begun yet when the tick comes (as two ticks in one instant would leave it)
  // counts as 0.001 s, never as 0 or less.
  f.provider.update([&](auto& c) {
    c.incomingCount = 1;
    c.windowStart = f.clock.now() + 5s;
  });
  f.clock.advance(1s);
  EXPECT_DOUBLE_EQ(f.provider.stats.get().incomingFps, 1000);
}

TEST(StreamStatsProvider, StopShowsTheEmptySnapshotAndStartTheNewOneAtOnce) {
  ProviderFixture f;
  f.provider.start(1920, 1080, "HEVC");
  f.main.poll();
  f.provider.update([](auto& c) {
    c.connectionStatus = 1;
    c.incomingCount = 5;
  });
  f.provider.stop();
  EXPECT_EQ(f.provider.stats.get(), StreamStats{});
  f.clock.advance(3s);  // no ticks once stopped
  EXPECT_EQ(f.provider.stats.get(), StreamStats{});

  f.provider.start(640, 480, "H.264");
  StreamStats expected;
  expected.streamWidth = 640;
  expected.streamHeight = 480;
  expected.codec = "H.264";
  EXPECT_EQ(f.provider.stats.get(), expected);
  f.main.poll();
  f.clock.advance(1s);
  // The connection status of the previous attempt carries over until the next update.
  EXPECT_EQ(f.provider.stats.get().connectionStatus, 1);
  EXPECT_DOUBLE_EQ(f.provider.stats.get().incomingFps, 0);
}

}  // namespace
}  // namespace quarro::app
