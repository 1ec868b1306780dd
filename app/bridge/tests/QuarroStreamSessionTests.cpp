// A whole stream session through the facade against the fake streaming host: stages in order, video
// byte-identical to the clip despite dropped shards, an IDR answered after a lost frame, audio after the
// warm-up, input bytes on the control channel, host messages, and one termination report.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "QuarroStreamSession.hpp"
#include "VideoUnitQueue.hpp"
#include "quarro/client/crypto/Digest.hpp"
#include "quarro/platform/dispatch/SerialQueue.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/testing/FakeStreamHost.hpp"

namespace quarro::bridge {
namespace {

using namespace std::chrono_literals;
using client::Bytes;
using quarro::testing::AnnexBClip;
using quarro::testing::FakeStreamHost;

constexpr int kTerminated = static_cast<int>(0x80030023u);

struct Unit {
  Bytes bytes;
  int frameType;
  unsigned frameNumber;
  int codec;
};

class Recorder : public QuarroStreamListener {
 public:
  void stageStarting(const std::string& s) override { add("start " + s); }
  void stageComplete(const std::string& s) override { add("done " + s); }
  void stageFailed(const std::string& s, int code) override { add("fail " + s + " " + std::to_string(code)); }
  void connectionStarted() override { add("connected"); }
  void connectionTerminated(int code) override { add("terminated " + std::to_string(code)); }
  void connectionStatusUpdate(int) override {}
  void logLine(const std::string&) override {}
  void cursorShape(const Bytes& rgba, int w, int h, int x, int y) override {
    add("cursor " + std::to_string(rgba.size()) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
        std::to_string(x) + "," + std::to_string(y));
  }
  void clipboardText(const std::string& text) override { add("clipboard [" + text + "]"); }
  void videoDecodeUnit(const Bytes& data, int type, unsigned number, unsigned long long, int codec) override {
    std::lock_guard lock(mutex);
    units.push_back({data, type, number, codec});
  }
  void audioFrame(const Bytes& pcm, int samples, int channels, int rate) override {
    std::lock_guard lock(mutex);
    audio.push_back({static_cast<int>(pcm.size()), samples, channels, rate});
  }

  std::vector<std::string> eventsCopy() const {
    std::lock_guard lock(mutex);
    return events;
  }
  std::size_t unitCount() const {
    std::lock_guard lock(mutex);
    return units.size();
  }
  std::size_t audioCount() const {
    std::lock_guard lock(mutex);
    return audio.size();
  }
  bool has(const std::string& e) const {
    const auto v = eventsCopy();
    return std::find(v.begin(), v.end(), e) != v.end();
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : eventsCopy()) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  mutable std::mutex mutex;
  std::vector<std::string> events;
  std::vector<Unit> units;
  std::vector<std::array<int, 4>> audio;

 private:
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
};

// Implements only what the protocol requires.
class MinimalListener : public QuarroStreamListener {
 public:
  std::atomic<int> stages{0};
  std::atomic<int> terminations{0};
  void stageStarting(const std::string&) override { ++stages; }
  void stageComplete(const std::string&) override {}
  void stageFailed(const std::string&, int) override {}
  void connectionStarted() override {}
  void connectionTerminated(int) override { ++terminations; }
  void connectionStatusUpdate(int) override {}
  void logLine(const std::string&) override {}
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Polls the session's statistics until the received byte count moves (`moving`) or stays put for one
// sample (not `moving`); only video is flowing while this is used. A wait for movement measures from the
// last sample taken, so a quiet wait goes just before the send it is meant to see. Samples are taken above
// the 50 ms the statistics need between two of them.
bool waitForVideoBytes(QuarroStreamSession& session, bool moving) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  if (!moving) session.stats();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(60ms);
    if ((session.stats().bitrateMbps > 0) == moving) return true;
  }
  return false;
}

// Clips are made once per test process into a folder of its own, removed when the process ends.
struct ClipFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quarro-stream-clips-" + std::to_string(::getpid()));
  ClipFolder() { FakeStreamHost::makeClips(QUARRO_SOURCE_DIR "/scripts/make-test-clips", path.string()); }
  ~ClipFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& clipDir() {
  static const ClipFolder folder;
  return folder.path;
}

const char* const kStages[] = {"PLATFORM_INIT",      "NAME_RESOLUTION",      "AUDIO_STREAM_INIT",
                               "RTSP_HANDSHAKE",     "CONTROL_STREAM_INIT",  "VIDEO_STREAM_INIT",
                               "INPUT_STREAM_INIT",  "CONTROL_STREAM_START", "VIDEO_STREAM_START",
                               "AUDIO_STREAM_START", "INPUT_STREAM_START"};

class StreamFacadeEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(StreamFacadeEndToEnd, WholeSession) {
  const bool hevc = GetParam();
  const auto clipPath = clipDir() / (hevc ? "hevc.265" : "h264.264");
  auto clip = AnnexBClip::load(clipPath.string(), hevc);
  if (!clip) GTEST_SKIP() << "no clip at " << clipPath << " (encoder missing?)";
  ASSERT_TRUE(clip->units.front().keyFrame);
  auto tone = quarro::testing::FakeAudioHost::loadWav((clipDir() / "tone.wav").string());

  FakeStreamHost::Options options;
  options.key = client::crypto::randomBytes(16);
  options.keyId = 0x1234;
  FakeStreamHost host(options);
  host.start();
  if (tone) host.audio().setSource(*tone);

  platform::dispatch::SerialQueue mainQueue("test.main");
  auto recorder = std::make_shared<Recorder>();
  QuarroStreamSession session(recorder,
                              [&mainQueue](std::function<void()> work) { mainQueue.async(std::move(work)); });

  QuarroStreamConfig config;
  config.host = "127.0.0.1";
  config.rtspPort = host.rtspPort();
  config.videoPort = 47998;
  config.controlPort = 47999;
  config.audioPort = host.audioPort();
  config.rikey = options.key;
  config.rikeyid = options.keyId;
  config.codec = hevc ? 1 : 0;
  config.width = 320;
  config.height = 180;
  config.fps = 30;
  config.bitrateKbps = 2000;
  EXPECT_FALSE(session.stats().valid);
  session.start(config);
  ASSERT_TRUE(waitFor([&] { return recorder->has("connected"); }))
      << ::testing::PrintToString(recorder->eventsCopy());

  std::vector<std::string> expected;
  for (const char* s : kStages) {
    expected.push_back(std::string("start ") + s);
    expected.push_back(std::string("done ") + s);
  }
  expected.push_back("connected");
  EXPECT_EQ(recorder->eventsCopy(), expected);

  // Video: one data shard lost in the first block and one parity shard in the last, every frame.
  ASSERT_TRUE(host.video().waitForPing(5s));
  std::set<quarro::testing::FakeVideoHost::ShardId> drops;
  std::uint32_t frame = host.video().nextFrameIndex();
  for (const auto& au : clip->units) {
    const auto layout = host.video().blockLayout(au.bytes.size());
    drops.insert({frame, 0, static_cast<int>((frame * 7) % static_cast<std::uint32_t>(layout[0].first))});
    const int last = static_cast<int>(layout.size()) - 1;
    drops.insert({frame, last, layout.back().first});
    ++frame;
  }
  host.video().setDrops(drops);
  // One frame in flight at a time: a loaded machine must not overflow the client's socket buffer, which
  // would lose shards beyond the ones dropped on purpose.
  for (std::size_t i = 0; i < clip->units.size(); ++i) {
    ASSERT_NE(host.video().sendFrame(clip->units[i].bytes, clip->units[i].keyFrame), 0u);
    ASSERT_TRUE(waitFor([&] { return recorder->unitCount() == i + 1; })) << "unit " << i;
  }
  {
    std::lock_guard lock(recorder->mutex);
    for (std::size_t i = 0; i < clip->units.size(); ++i) {
      EXPECT_EQ(recorder->units[i].bytes, clip->units[i].bytes) << "unit " << i;
      EXPECT_EQ(recorder->units[i].frameType, clip->units[i].keyFrame ? 1 : 0) << "unit " << i;
      EXPECT_EQ(recorder->units[i].codec, hevc ? 1 : 0);
    }
  }

  // A frame that cannot be rebuilt: the next frame gives it up, the client asks for an IDR, the host answers.
  // Each frame is sent only once the one before it has reached the client: loopback can reorder datagrams
  // on a loaded machine, and a newer frame that arrives before every packet of the broken one would leave
  // nothing to give up (a frame none of whose packets came is not noticed), so no IDR would be asked for.
  const std::size_t idrBefore = host.idrRequests();
  const Bytes& pFrame = clip->units[1].bytes;
  const auto layout = host.video().blockLayout(pFrame.size());
  const std::uint32_t broken = host.video().nextFrameIndex();
  std::set<quarro::testing::FakeVideoHost::ShardId> unrecoverable;
  for (int i = 0; i <= layout[0].second; ++i) unrecoverable.insert({broken, 0, i});
  host.video().setDrops(unrecoverable);
  ASSERT_TRUE(waitForVideoBytes(session, false));  // nothing of earlier frames still in flight
  host.video().sendFrame(pFrame, false);
  ASSERT_TRUE(waitForVideoBytes(session, true));  // the broken frame's surviving shards were received
  host.video().sendFrame(clip->units[2].bytes, false);
  const std::size_t before = clip->units.size();
  ASSERT_TRUE(waitFor([&] { return recorder->unitCount() >= before + 1; })) << recorder->unitCount();
  ASSERT_TRUE(waitFor([&] { return host.idrRequests() > idrBefore; }));
  host.video().sendFrame(clip->units.front().bytes, true);
  ASSERT_TRUE(waitFor([&] { return recorder->unitCount() >= before + 2; })) << recorder->unitCount();
  {
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->units.size(), before + 2);
    EXPECT_EQ(recorder->units[before].bytes, clip->units[2].bytes);
    EXPECT_EQ(recorder->units[before + 1].bytes, clip->units.front().bytes);
    EXPECT_EQ(recorder->units[before + 1].frameType, 1);
  }
  EXPECT_EQ(host.idrRequests(), idrBefore + 1);

  // Audio: 160 frames from sequence 65520 (wrapping), one data packet lost in three blocks.
  ASSERT_TRUE(host.audio().waitForPing(5s));
  host.audio().setFirstSequence(65520);
  host.audio().setDrops({65525, 2, 70});
  for (int sent = 0; sent < 160; sent += 16) {
    ASSERT_EQ(host.audio().sendFrames(16), 16);
    std::this_thread::sleep_for(1ms);
  }
  // 100 frames of warm-up are never heard; the rest all arrive (a frame the link loses is concealed).
  ASSERT_TRUE(waitFor([&] { return recorder->audioCount() >= 60; })) << recorder->audioCount();
  {
    std::lock_guard lock(recorder->mutex);
    EXPECT_LE(recorder->audio.size(), 60u);
    for (const auto& a : recorder->audio) EXPECT_EQ(a, (std::array<int, 4>{960, 240, 2, 48000}));
  }

  // Input.
  session.sendMouseMove(1, -1);
  session.sendKey(0x41, true, 0);
  session.sendKey(0x41, false, 0);
  session.sendMouseButton(1, false);
  session.sendText(std::string());
  session.sendText(std::nullopt);
  session.sendController(17, 1, 0x00012345, 0, 0, 0, 0, 0, 0);
  session.sendMouseMove(70000, 0);
  ASSERT_TRUE(session.penTouchSupported());
  session.sendTouchEvent(1, 9, 0.5f, 0.25f, 1.0f);
  struct Want {
    Bytes packet;
    int channel;
  };
  const std::vector<Want> want = {
      {{0, 0, 0, 8, 7, 0, 0, 0, 0, 1, 0xFF, 0xFF}, 3},
      {{0, 0, 0, 9, 3, 0, 0, 0, 0, 0x41, 0, 0, 0}, 2},
      {{0, 0, 0, 9, 4, 0, 0, 0, 0, 0x41, 0, 0, 0}, 2},
      {{0, 0, 0, 5, 9, 0, 0, 0, 1}, 3},
      {{0, 0, 0, 4, 23, 0, 0, 0}, 6},
      {{0, 0, 0, 22, 12, 0, 0, 0, 17, 0, 1, 0, 0x45, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x11},
      {{0, 0, 0, 8, 7, 0, 0, 0, 0x11, 0x70, 0, 0}, 3},  // 70000 keeps its low 16 bits: 4464
  };
  ASSERT_TRUE(waitFor([&] { return host.inputEvents().size() >= want.size() + 1; }))
      << host.inputEvents().size();
  const auto events = host.inputEvents();
  for (std::size_t i = 0; i < want.size(); ++i) {
    Bytes packet{0, 0, 0, 0};
    const std::uint32_t length = static_cast<std::uint32_t>(events[i].payload.size() + 4);
    packet[3] = static_cast<std::uint8_t>(length);
    for (int b = 0; b < 4; ++b) packet.push_back(static_cast<std::uint8_t>(events[i].type >> (8 * b)));
    packet.insert(packet.end(), events[i].payload.begin(), events[i].payload.end());
    EXPECT_EQ(packet, want[i].packet) << "input " << i << " " << events[i].description;
    EXPECT_EQ(events[i].channel, want[i].channel) << "input " << i;
  }
  EXPECT_EQ(events[0].description, "mouseMoveRel dx=1 dy=-1");
  EXPECT_EQ(events[want.size()].description, "touch event=1 pointer=9");
  EXPECT_EQ(events[want.size()].channel, 5);

  // Host messages reach the main queue.
  host.control().sendCursor(false, 8, 8, 1, 2, {});
  host.control().sendClipboard("\xff\xfe");
  ASSERT_TRUE(waitFor([&] { return recorder->count("clipboard") == 1 && recorder->count("cursor") == 1; }));
  EXPECT_TRUE(recorder->has("cursor 0 0x0 1,2")) << ::testing::PrintToString(recorder->eventsCopy());
  EXPECT_TRUE(recorder->has("clipboard []"));

  // A listener that keeps up loses no unit to the bound.
  EXPECT_EQ(session.videoUnitsDropped(), 0u);
  EXPECT_EQ(session.videoUnitsWaiting(), 0u);

  const QuarroStreamStats stats = session.stats();
  EXPECT_TRUE(stats.valid);
  EXPECT_GT(stats.networkLossPct, 0.0);
  EXPECT_NEAR(stats.hostProcLatencyMs, 1.5, 0.01);

  // The host ends the stream; the user interface tears down on its own queue.
  host.control().sendTermination({0, 0, 0, 0});
  ASSERT_TRUE(waitFor([&] { return recorder->count("terminated") >= 1; }));
  platform::dispatch::SerialQueue teardown("app.quarro.stream-teardown");
  teardown.sync([&] { session.stop(); });
  mainQueue.sync([] {});
  EXPECT_EQ(recorder->count("terminated"), 1);
  EXPECT_EQ(recorder->count("fail"), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, StreamFacadeEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "hevc" : "h264"; });

// A listener that stays inside its first unit until the test lets it go, like a decoder that fell behind.
class HeldRecorder : public Recorder {
 public:
  void videoDecodeUnit(const Bytes& data, int type, unsigned number, unsigned long long pts,
                       int codec) override {
    Recorder::videoDecodeUnit(data, type, number, pts, codec);
    std::unique_lock lock(holdMutex);
    released.wait(lock, [&] { return !held; });
  }
  void videoUnitsDropped(int count) override { dropped += count; }
  void release() {
    {
      std::lock_guard lock(holdMutex);
      held = false;
    }
    released.notify_all();
  }

  std::atomic<int> dropped{0};

 private:
  std::mutex holdMutex;
  std::condition_variable released;
  bool held = true;
};

TEST(StreamFacade, ListenerThatFallsBehindSeesTheNextKeyFrameAndTheHostIsAskedForIt) {
  const auto clipPath = clipDir() / "h264.264";
  auto clip = AnnexBClip::load(clipPath.string(), false);
  if (!clip) GTEST_SKIP() << "no clip at " << clipPath << " (encoder missing?)";
  ASSERT_GE(clip->units.size(), 3u);
  const auto& key = clip->units.front().bytes;
  auto delta = [&](std::size_t i) -> const Bytes& {
    return clip->units[1 + i % (clip->units.size() - 1)].bytes;
  };

  FakeStreamHost::Options options;
  options.key = client::crypto::randomBytes(16);
  options.keyId = 7;
  FakeStreamHost host(options);
  host.start();
  platform::dispatch::SerialQueue mainQueue("test.main");
  // Units age only when the test moves this clock, so a loaded machine cannot make any of them late.
  platform::dispatch::VirtualClock clock;
  auto recorder = std::make_shared<HeldRecorder>();
  QuarroStreamSession session(
      recorder, [&mainQueue](std::function<void()> work) { mainQueue.async(std::move(work)); }, clock);
  QuarroStreamConfig config;
  config.host = "127.0.0.1";
  config.rtspPort = host.rtspPort();
  config.videoPort = 47998;
  config.controlPort = 47999;
  config.audioPort = host.audioPort();
  config.rikey = options.key;
  config.rikeyid = options.keyId;
  config.width = 320;
  config.height = 180;
  config.fps = 30;
  config.bitrateKbps = 2000;
  constexpr std::size_t kWaiting = 3;
  // A failed check must not leave the video queue held while the session is torn down.
  struct ReleaseOnExit {
    HeldRecorder& recorder;
    ~ReleaseOnExit() { recorder.release(); }
  } releaseOnExit{*recorder};
  session.start(config);
  ASSERT_TRUE(waitFor([&] { return recorder->has("connected"); }));
  ASSERT_TRUE(host.video().waitForPing(5s));

  // Every unit sent after the first has reached the queue once it waits or was given up. Each frame is sent
  // once the one before it got there, so none is lost on a loaded loopback.
  std::size_t sent = 0;
  auto send = [&](const Bytes& bytes, bool keyFrame) {
    host.video().sendFrame(bytes, keyFrame);
    ++sent;
    return waitFor([&] { return session.videoUnitsWaiting() + session.videoUnitsDropped() == sent; });
  };

  // The first unit reaches the listener, which holds on to it; a few more wait, none of them late yet.
  host.video().sendFrame(key, true);
  ASSERT_TRUE(waitFor([&] { return recorder->unitCount() == 1; }));
  for (std::size_t i = 0; i < kWaiting; ++i) {
    ASSERT_TRUE(send(delta(i), false)) << "unit " << i + 1;
    EXPECT_EQ(session.videoUnitsWaiting(), i + 1);
  }
  EXPECT_EQ(session.videoUnitsDropped(), 0u);

  // Past the bound, the next unit finds the waiting ones late: they go, and so does it, whose references
  // went with them; the host is asked for a key frame.
  clock.advance(VideoUnitQueue::boundForRate(config.fps) + 1ms);
  const std::size_t idrBefore = host.idrRequests();
  ASSERT_TRUE(send(delta(kWaiting), false));
  ASSERT_EQ(session.videoUnitsDropped(), kWaiting + 1);
  EXPECT_EQ(session.videoUnitsWaiting(), 0u);
  ASSERT_TRUE(waitFor([&] { return host.idrRequests() > idrBefore; }));
  // A delta before the key frame has nothing to refer to either.
  ASSERT_TRUE(send(delta(kWaiting + 1), false));
  EXPECT_EQ(session.videoUnitsDropped(), kWaiting + 2);
  EXPECT_EQ(session.videoUnitsWaiting(), 0u);

  // The host's answer and the delta after it wait, and are what the listener sees once it catches up.
  ASSERT_TRUE(send(key, true));
  EXPECT_EQ(session.videoUnitsWaiting(), 1u);
  ASSERT_TRUE(send(delta(0), false));
  EXPECT_EQ(session.videoUnitsWaiting(), 2u);
  recorder->release();
  ASSERT_TRUE(waitFor([&] { return recorder->unitCount() == 3; }));
  {
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->units.size(), 3u);
    EXPECT_EQ(recorder->units[1].bytes, key);
    EXPECT_EQ(recorder->units[1].frameType, 1);
    EXPECT_EQ(recorder->units[2].bytes, delta(0));
    EXPECT_EQ(recorder->units[2].frameType, 0);
  }
  EXPECT_EQ(recorder->dropped.load(), static_cast<int>(kWaiting + 2));
  EXPECT_EQ(session.videoUnitsDropped(), kWaiting + 2);
  EXPECT_EQ(host.idrRequests(), idrBefore + 1);

  platform::dispatch::SerialQueue teardown("app.quarro.stream-teardown");
  teardown.sync([&] { session.stop(); });
  mainQueue.sync([] {});
}

TEST(StreamFacade, ReleasedListenerDropsCallbacksSilently) {
  platform::dispatch::SerialQueue mainQueue("test.main");
  auto listener = std::make_shared<MinimalListener>();
  std::weak_ptr<MinimalListener> weak = listener;
  {
    QuarroStreamSession session(
        listener, [&mainQueue](std::function<void()> work) { mainQueue.async(std::move(work)); });
    listener.reset();
    session.start(QuarroStreamConfig{});  // no host: fails name resolution
    session.stop();
  }
  mainQueue.sync([] {});
  EXPECT_TRUE(weak.expired());
}

TEST(StreamFacade, MinimalListenerGetsStagesAndOneTermination) {
  platform::dispatch::SerialQueue mainQueue("test.main");
  auto listener = std::make_shared<MinimalListener>();
  QuarroStreamSession session(listener,
                              [&mainQueue](std::function<void()> work) { mainQueue.async(std::move(work)); });
  session.sendTouchEvent(0, 1, 0, 0, 0);  // before any handshake: nothing to send to, nothing happens
  EXPECT_FALSE(session.penTouchSupported());
  session.start(QuarroStreamConfig{});
  ASSERT_TRUE(waitFor([&] { return listener->terminations.load() == 1; }));
  session.stop();
  mainQueue.sync([] {});
  EXPECT_EQ(listener->stages.load(), 2);  // PLATFORM_INIT, NAME_RESOLUTION
  EXPECT_EQ(listener->terminations.load(), 1);
  const QuarroStreamStats stats = session.stats();
  EXPECT_FALSE(stats.valid);
  EXPECT_EQ(stats.bitrateMbps, 0);
}

}  // namespace
}  // namespace quarro::bridge
