// One whole stream: the fake streaming host over real sockets, the real stream core behind its facade, the
// controller, the decoder into a headless picture sink and the sound into SDL's disk driver. P-frames that
// come before any key frame make the app ask the host for one, and the picture appears when it answers.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "quarro/platform/audio/SdlAudioOutput.hpp"
#include "quarro/platform/video/HeadlessSink.hpp"

#include "quarro/client/crypto/Digest.hpp"
#include "quarro/testing/FakeStreamHost.hpp"
#include "quarro/testing/TempDir.hpp"
#include "quarro/testing/TestClips.hpp"
#include "streaming/connect/StreamController.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using quarro::testing::AnnexBClip;
using quarro::testing::FakeStreamHost;
using streamtest::driveUntil;

TEST(StreamEndToEnd, FromTheFakeHostToPicturesAndSound) {
  const auto clipPath = quarro::testing::TestClips::find("hevc-p-first.265");
  ASSERT_FALSE(clipPath.empty()) << "no HEVC encoder?";
  const auto clip = AnnexBClip::load(clipPath.string(), true);
  ASSERT_TRUE(clip);
  ASSERT_FALSE(clip->units.front().keyFrame);
  const auto tone =
      quarro::testing::FakeAudioHost::loadWav((quarro::testing::TestClips::folder() / "tone.wav").string());
  ASSERT_TRUE(tone);

  quarro::testing::TempDir dir("quarro-stream-e2e");
  const auto soundFile = dir.path() / "sound.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", soundFile.c_str(), 1);

  FakeStreamHost::Options options;
  options.key = client::crypto::randomBytes(16);
  options.keyId = 0x2222;
  FakeStreamHost host(options);
  host.start();
  host.audio().setSource(*tone);

  platform::dispatch::MainExecutor main;
  main.poll();
  std::shared_ptr<platform::video::HeadlessSink> sink;
  std::shared_ptr<platform::audio::SdlAudioOutput> speaker;
  auto pasteboard = std::make_shared<streamtest::MemoryPasteboard>();
  platform::defaults::DefaultsStore store;
  StreamSettings settings(store);
  StreamServices env;
  env.main = main;
  env.clock = platform::dispatch::Clock::system();
  env.makeSession = [&main](std::weak_ptr<bridge::QuarroStreamListener> listener) {
    return makeBridgeFacadeSession(std::move(listener),
                                   [&main](std::function<void()> work) { main.post(std::move(work)); });
  };
  env.makePictureSink = [&] { return sink = std::make_shared<platform::video::HeadlessSink>(); };
  env.makeAudioOutput = [&] { return speaker = std::make_shared<platform::audio::SdlAudioOutput>(); };
  env.clipboard = pasteboard;
  env.settings = settings;
  StreamController controller(env);

  SessionConfig config;
  config.host = "127.0.0.1";
  config.ports = HostPorts::fromHttpPort(47989, host.rtspPort());
  config.ports.audioUdp = host.audioPort();
  config.rikey = options.key;
  config.rikeyid = options.keyId;
  config.codec = VideoCodec::hevc;
  config.width = 1280;
  config.height = 720;
  config.fps = 30;
  config.bitrateKbps = 4000;
  controller.start(config);
  ASSERT_TRUE(driveUntil(main, [&] { return controller.status.get() == StreamStatus::connected(); }))
      << controller.status.get().description();
  const auto lines = [&] {
    std::vector<std::string> out;
    for (const auto& l : controller.lines.get()) out.push_back(l.text);
    return out;
  };
  const auto connected = lines();
  EXPECT_EQ(connected.front(), "▶ PLATFORM_INIT");
  EXPECT_NE(std::find(connected.begin(), connected.end(), "● Connection started"), connected.end());

  // A P-frame first: nothing to show, so the app asks the host for a key frame; then the host sends it.
  ASSERT_TRUE(host.video().waitForPing(5s));
  std::size_t key = 0;
  while (!clip->units[key].keyFrame) ++key;
  const std::size_t idrBefore = host.idrRequests();
  host.video().sendFrame(clip->units[0].bytes, false);
  const auto giveUpIdr = std::chrono::steady_clock::now() + 20s;
  while (host.idrRequests() == idrBefore && std::chrono::steady_clock::now() < giveUpIdr)
    main.runUntil(std::chrono::steady_clock::now() + 5ms);
  ASSERT_GT(host.idrRequests(), idrBefore);
  EXPECT_FALSE(controller.videoHasPicture.get());
  const auto requests = lines();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "⟳ decoder requested IDR"), requests.end());
  host.video().sendFrame(clip->units[key].bytes, true);
  ASSERT_TRUE(driveUntil(main, [&] { return controller.videoHasPicture.get(); }));
  // The key frame's size replaces the size asked for.
  EXPECT_EQ(controller.streamWidth.get(), 320);
  EXPECT_EQ(controller.streamHeight.get(), 180);

  const auto state = [&] {
    std::string out = "decoded " + std::to_string(controller.videoFramesDecoded.get()) + ", IDR requests " +
                      std::to_string(host.idrRequests()) + "\n";
    for (const auto& line : lines()) out += line + "\n";
    return out;
  };
  for (std::size_t i = key + 1; i < clip->units.size(); ++i) {
    host.video().sendFrame(clip->units[i].bytes, clip->units[i].keyFrame);
    const int want = static_cast<int>(i - key + 1);
    ASSERT_TRUE(driveUntil(main, [&] { return controller.videoFramesDecoded.get() >= want; }))
        << "unit " << i << ": " << state();
  }
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->shownCount(), clip->units.size() - key);
  for (const auto& shown : sink->shown()) {
    EXPECT_EQ(shown.width, 320);
    EXPECT_GT(shown.lumaMean, 16.0);
  }

  // Sound: after the core's warm-up, frames reach the player and the device.
  ASSERT_TRUE(host.audio().waitForPing(5s));
  for (int sent = 0; sent < 200; sent += 20) {
    host.audio().sendFrames(20);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(driveUntil(main, [&] { return controller.audioFramesPlayed.get() >= 60; }))
      << controller.audioFramesPlayed.get();
  EXPECT_EQ(controller.stats()->counters().audioChannels, 2);

  // Host clipboard, user input and the core's figures.
  host.control().sendClipboard("from the workspace");
  ASSERT_TRUE(driveUntil(main, [&] { return pasteboard->text() == "from the workspace"; }));
  controller.inputForwarder()->sendKey(0x41, true, 0);
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (host.inputEvents().empty() && std::chrono::steady_clock::now() < giveUp)
    main.runUntil(std::chrono::steady_clock::now() + 5ms);
  ASSERT_FALSE(host.inputEvents().empty());
  ASSERT_TRUE(driveUntil(main, [&] { return controller.stats()->stats.get().rttMs.has_value(); }));

  // The host ends the stream: an established run reconnects; the user stopping ends it.
  host.control().sendTermination({0, 0, 0, 0});
  ASSERT_TRUE(driveUntil(main, [&] { return controller.status.get() == StreamStatus::reconnecting(1); }))
      << controller.status.get().description();
  controller.stop();
  EXPECT_EQ(controller.status.get(), StreamStatus::idle());

  // The device is released on the player's own queue; the file is complete once it has stopped.
  ASSERT_TRUE(speaker);
  const auto released = std::chrono::steady_clock::now() + 10s;
  while (speaker->isRunning() && std::chrono::steady_clock::now() < released)
    std::this_thread::sleep_for(2ms);
  ASSERT_FALSE(speaker->isRunning());
  std::ifstream in(soundFile, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  std::size_t loud = 0;
  float peak = 0;
  for (float s : samples) {
    peak = std::max(peak, std::fabs(s));
    if (std::fabs(s) > 0.01f) ++loud;
  }
  // The host sent a second of sound at once; the player kept at most 12 frames waiting and dropped the
  // rest, so at least that much was played.
  EXPECT_GT(loud, 12u * 240u) << "the tone did not reach the device";
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, 1.0f);
  host.stop();
}

}  // namespace
}  // namespace quarro::app
