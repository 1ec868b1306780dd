// SDL playback through SDL's disk driver, whose output file is read back: buffers arrive in order and intact
// for every channel count, completions mark what was played, stopping drops the rest, and a device that
// cannot open reports SDL's words.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "quarro/platform/audio/ChannelLayout.hpp"
#include "quarro/platform/audio/SdlAudioOutput.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::audio {
namespace {

using namespace std::chrono_literals;

// Points SDL's disk driver at a file of its own for one test.
struct DiskDriver {
  quarro::testing::TempDir dir{"quarro-audio"};
  std::filesystem::path file = dir.path() / "out.raw";
  DiskDriver() {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }
  std::vector<float> samples() const {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
  }
};

struct Completions {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::function<void()> one() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      changed.notify_all();
    };
  }
  bool waitFor(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return count >= n; });
  }
  int now() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// Distinct, exactly representable values so the file can be compared sample for sample.
PcmBuffer ramp(int channels, int frames, int base) {
  PcmBuffer b(channels, frames);
  for (std::size_t i = 0; i < b.samples.size(); ++i) b.samples[i] = float(base + int(i) + 1) / 65536.0f;
  return b;
}

class SdlAudioOutputChannels : public ::testing::TestWithParam<int> {};

TEST_P(SdlAudioOutputChannels, PlaysBuffersInOrderIntact) {
  const int channels = GetParam();
  DiskDriver disk;
  Completions done;
  std::vector<float> sent;
  {
    SdlAudioOutput output;
    ASSERT_TRUE(output.start({48000, channels}));
    EXPECT_TRUE(output.isRunning());
    for (int i = 0; i < 3; ++i) {
      auto buffer = ramp(channels, 240, i * 10000);
      sent.insert(sent.end(), buffer.samples.begin(), buffer.samples.end());
      output.schedule(std::move(buffer), done.one());
    }
    ASSERT_TRUE(done.waitFor(3));
    output.stop();
  }
  const auto written = disk.samples();
  const auto first = std::find_if(written.begin(), written.end(), [](float s) { return s != 0.0f; });
  ASSERT_NE(first, written.end());
  // On a busy machine the device may play silence between two buffers scheduled apart; every sample
  // sent is non-zero, so what was played, silence left out, must be exactly what was sent.
  std::vector<float> played;
  std::copy_if(first, written.end(), std::back_inserter(played), [](float s) { return s != 0.0f; });
  EXPECT_EQ(played, sent);
  // Frames line up with the device's channels: the first sample lands on the first channel.
  EXPECT_EQ((first - written.begin()) % channels, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SdlAudioOutputChannels, ::testing::Values(2, 6, 8));

TEST(SdlAudioOutput, StopDropsWhatWasNotPlayedAndIgnoresLaterBuffers) {
  DiskDriver disk;
  Completions done;
  SdlAudioOutput output;
  ASSERT_TRUE(output.start({48000, 2}));
  for (int i = 0; i < 200; ++i) output.schedule(ramp(2, 240, 0), done.one());  // a whole second
  ASSERT_TRUE(done.waitFor(1));
  output.stop();
  const int atStop = done.now();
  EXPECT_LT(atStop, 200);
  EXPECT_FALSE(output.isRunning());
  output.schedule(ramp(2, 240, 0), done.one());
  EXPECT_EQ(done.now(), atStop);

  // A stopped output starts again in another format.
  ASSERT_TRUE(output.start({48000, 6}));
  output.schedule(ramp(6, 240, 0), done.one());
  EXPECT_TRUE(done.waitFor(atStop + 1));
}

TEST(SdlAudioOutput, UnknownDriverIsReportedInSdlsWords) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SdlAudioOutput output;
  auto started = output.start({48000, 2});
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message, "");
  EXPECT_FALSE(output.isRunning());
}

TEST(ChannelLayout, FollowsSdlsOrder) {
  using enum Speaker;
  EXPECT_EQ(channelLayout(2), (std::vector<Speaker>{frontLeft, frontRight}));
  EXPECT_EQ(channelLayout(6),
            (std::vector<Speaker>{frontLeft, frontRight, frontCenter, lowFrequency, sideLeft, sideRight}));
  EXPECT_EQ(channelLayout(8), (std::vector<Speaker>{frontLeft, frontRight, frontCenter, lowFrequency,
                                                    backLeft, backRight, sideLeft, sideRight}));
  for (int n : {0, 1, 3, 4, 5, 7, 9}) EXPECT_TRUE(channelLayout(n).empty()) << n;
}

}  // namespace
}  // namespace quarro::platform::audio
