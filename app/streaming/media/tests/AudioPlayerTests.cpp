// The audio player over a recording output (exact samples, channel orders, mix-downs, the pending bound and
// set-up failures) and once over SDL's disk driver, whose file is read back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/audio/SdlAudioOutput.hpp"

#include "quarro/testing/TempDir.hpp"
#include "streaming/media/AudioPlayer.hpp"

namespace quarro::app {
namespace {

using platform::audio::AudioFormat;
using platform::audio::RecordingAudioOutput;

std::vector<std::uint8_t> pcm(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

struct Fixture {
  std::shared_ptr<RecordingAudioOutput> output = std::make_shared<RecordingAudioOutput>();
  AudioPlayer player{48000, [this] { return output; }};

  void play(const std::vector<std::int16_t>& samples, int channels) {
    player.enqueue(pcm(samples), static_cast<int>(samples.size()) / channels, channels, 48000);
  }
};

TEST(AudioPlayer, FramesOutsideStartAndStopAreIgnored) {
  Fixture f;
  f.play({1, 2}, 2);
  f.player.start();
  f.play({1, 2}, 2);
  f.player.enqueue(pcm({1, 2}), 0, 2, 48000);
  f.player.enqueue(pcm({1, 2}), 1, 0, 48000);
  f.player.stop();
  f.play({1, 2}, 2);
  EXPECT_EQ(f.output->scheduled().size(), 1u);
}

TEST(AudioPlayer, FirstFrameStartsTheOutputAndLaterOnesDoNot) {
  Fixture f;
  f.player.start();
  for (int i = 0; i < 3; ++i) f.play({1, 2, 3, 4}, 2);
  EXPECT_EQ(f.output->starts(), (std::vector<AudioFormat>{{48000, 2}}));
  EXPECT_EQ(f.output->scheduled().size(), 3u);
}

TEST(AudioPlayer, SamplesBecomeFloatsInTheDevicesChannelOrder) {
  struct Case {
    const char* name;
    int channels;
    std::vector<std::int16_t> in;  // one frame
    int outChannels;
    std::vector<float> out;
  };
  const float k = 1.0f / 32768.0f;
  const Case cases[] = {
      {"stereo extremes", 2, {-32768, 32767}, 2, {-1.0f, 32767 * k}},
      // Host 5.1: L R C Ls Rs LFE; SDL's: FL FR FC LFE SL SR.
      {"5.1", 6, {1, 2, 3, 4, 5, 6}, 6, {1 * k, 2 * k, 3 * k, 6 * k, 4 * k, 5 * k}},
      // Host 7.1: L R C Ls Rs rear-L rear-R LFE; SDL's: FL FR FC LFE BL BR SL SR.
      {"7.1", 8, {1, 2, 3, 4, 5, 6, 7, 8}, 8, {1 * k, 2 * k, 3 * k, 8 * k, 6 * k, 7 * k, 4 * k, 5 * k}},
      {"mono to the left", 1, {1000}, 2, {1000 * k, 0}},
      {"four channels mixed to two", 4, {100, 200, 300, 400}, 2, {200 * k, 300 * k}},
      {"three channels mixed to two", 3, {100, 200, 300}, 2, {200 * k, 100 * k}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.player.start();
    f.play(c.in, c.channels);
    ASSERT_EQ(f.output->starts().size(), 1u) << c.name;
    EXPECT_EQ(f.output->starts()[0].channels, c.outChannels) << c.name;
    ASSERT_EQ(f.output->scheduled().size(), 1u) << c.name;
    EXPECT_EQ(f.output->scheduled()[0].samples, c.out) << c.name;
  }
}

TEST(AudioPlayer, AChannelCountChangeSetsTheOutputUpAgain) {
  Fixture f;
  f.player.start();
  f.play({1, 2}, 2);
  f.play({1, 2, 3, 4, 5, 6}, 6);
  f.play({1, 2, 3, 4, 5, 6}, 6);
  EXPECT_EQ(f.output->starts(), (std::vector<AudioFormat>{{48000, 2}, {48000, 6}}));
  EXPECT_EQ(f.output->stops(), 1);
  EXPECT_EQ(f.output->scheduled().size(), 3u);
}

TEST(AudioPlayer, AtMostTwelveBuffersWait) {
  Fixture f;
  f.player.start();
  for (int i = 0; i < 13; ++i) f.play({1, 2}, 2);
  EXPECT_EQ(f.output->scheduled().size(), 12u);
  EXPECT_EQ(f.player.pending(), 12);
  f.output->play(1);
  EXPECT_EQ(f.player.pending(), 11);
  f.play({1, 2}, 2);
  EXPECT_EQ(f.output->scheduled().size(), 13u);
  f.output->play(20);
  EXPECT_EQ(f.player.pending(), 0);
}

TEST(AudioPlayer, SetUpFailuresLeaveTheFrameUnplayedAndAreTriedAgain) {
  Fixture f;
  f.player.start();
  f.output->failNextStart("no device");
  f.play({1, 2}, 2);
  EXPECT_TRUE(f.output->scheduled().empty());
  f.play({1, 2}, 2);
  EXPECT_EQ(f.output->scheduled().size(), 1u);

  // A device that cannot take 5.1 plays it mixed down to stereo.
  Fixture surround;
  surround.player.start();
  surround.output->failNextStart("no such layout");
  surround.play({100, 200, 300, 400, 500, 600}, 6);
  EXPECT_EQ(surround.output->starts(), (std::vector<AudioFormat>{{48000, 2}}));
  ASSERT_EQ(surround.output->scheduled().size(), 1u);
  EXPECT_EQ(surround.output->scheduled()[0].samples,
            (std::vector<float>{900 / 3 / 32768.0f, 1200 / 3 / 32768.0f}));
}

TEST(AudioPlayer, AFrameShorterThanItSaysIsDropped) {
  Fixture f;
  f.player.start();
  f.player.enqueue(pcm({1, 2, 3}), 2, 2, 48000);
  EXPECT_TRUE(f.output->scheduled().empty());
}

TEST(AudioPlayer, SurroundReachesSdlsDiskDriverInItsOrder) {
  quarro::testing::TempDir dir("quarro-player");
  const auto file = dir.path() / "out.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  auto output = std::make_shared<platform::audio::SdlAudioOutput>();
  {
    AudioPlayer player(48000, [&] { return output; });
    player.start();
    // Host order L R C Ls Rs LFE: the low-frequency channel carries the loudest value.
    std::vector<std::int16_t> frame;
    for (int n = 0; n < 240; ++n)
      for (std::int16_t v : {100, 200, 300, 400, 500, 32000}) frame.push_back(v);
    for (int i = 0; i < 4; ++i) player.enqueue(pcm(frame), 240, 6, 48000);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.pending() > 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(player.pending(), 0);
    player.stop();
  }
  // The output is released on the player's setup queue; the file is whole once it stopped.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output->isRunning() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_FALSE(output->isRunning());

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  // The device plays silence whenever its queue runs dry (a busy machine may feed it late), so only the
  // frames with sound are compared.
  const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0; });
  ASSERT_EQ((samples.end() - first) % 6, 0);
  const std::vector<float> expected{100 / 32768.0f,   200 / 32768.0f, 300 / 32768.0f,
                                    32000 / 32768.0f, 400 / 32768.0f, 500 / 32768.0f};
  int sounding = 0;
  for (auto at = first; at != samples.end(); at += 6) {
    if (std::all_of(at, at + 6, [](float s) { return s == 0; })) continue;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), at)) << "frame " << sounding;
    ++sounding;
  }
  EXPECT_EQ(sounding, 960);
}

}  // namespace
}  // namespace quarro::app
