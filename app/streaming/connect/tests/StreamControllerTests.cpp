// The stream controller with recording facade sessions: what an attempt builds and forwards, how the
// listener's callbacks change the published values, teardown and restarts that leave nothing of the old
// attempt behind, the key-frame requests it passes on, and the bounded log.
#include <gtest/gtest.h>

#include <thread>

#include "quarro/platform/gamepad/VirtualGamepad.hpp"

#include "StreamControllerFixture.hpp"
#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/TestClips.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using quarro::testing::AnnexBClip;
using streamtest::ControllerFixture;

// Runs the controller through whole attempts: a test starts one, calls the session's listener as
// the facade would, and compares the published values with what the recording session, sink and
// audio output saw. Log lines and cursor shapes are visible as soon as the listener call returns,
// but decoded pictures and size changes are queued for the main thread, so a test polls main
// before reading them. Teardown partly happens off the main thread and is awaited in real time.
// Video comes from generated clips; a clip that cannot be loaded fails the test and yields an
// empty one.
AnnexBClip clip(const std::string& name) {
  const auto path = quarro::testing::TestClips::find(name);
  auto loaded = path.empty() ? std::nullopt : AnnexBClip::load(path.string(), name.ends_with(".265"));
  if (!loaded) ADD_FAILURE() << name << " was not made";
  return loaded.value_or(AnnexBClip{});
}

// Sends the units from `from` up to but not including `to`, which must lie within the clip. Frame
// number and timestamp come from the unit's index, so feeding 0 to 9 and then 9 to 20 looks like
// one unbroken stream.
void feed(bridge::QuarroStreamListener& listener, const AnnexBClip& c, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    listener.videoDecodeUnit(c.units[i].bytes, c.units[i].keyFrame ? 1 : 0, static_cast<unsigned>(i),
                             i * 16667, c.hevc ? 1 : 0);
}

// Sleeps without polling main, so it succeeds only if the session is stopped from another thread.
// The final comparison with 1 reports failure both when the wait timed out and when stop was
// called twice.
bool waitForStop(const streamtest::RecordingSession& session) {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (session.count("stop") == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(1ms);
  return session.count("stop") == 1;
}

TEST(StreamController, AnAttemptStartsTheSessionAndForwardsInputToIt) {
  for (VideoCodec codec : {VideoCodec::hevc, VideoCodec::h264}) {
    ControllerFixture f;
    const auto config = ControllerFixture::config(codec, 2560, 1440);
    f.controller->start(config);
    EXPECT_EQ(f.status(), "connecting");
    ASSERT_EQ(f.sessions.sessions.size(), 1u);
    // Compares the whole call list: starting an attempt must send the session nothing but "start".
    EXPECT_EQ(f.sessions.last().calls(), std::vector<std::string>{"start"});
    EXPECT_EQ(f.sessions.last().config.rtspPort, 48010);
    EXPECT_EQ(f.sessions.last().config.codec, codec == VideoCodec::hevc ? 1 : 0);
    // Before any picture has been decoded the published size is the one asked for.
    EXPECT_EQ(f.controller->streamWidth.get(), 2560);
    EXPECT_EQ(f.controller->stats()->stats.get().codec, codec == VideoCodec::hevc ? "HEVC" : "H.264");
    EXPECT_TRUE(f.controller->videoDecoder());

    f.controller->inputForwarder()->sendKey(65, true, 2);
    f.controller->inputForwarder()->sendMouseMoveAbs(10, 20, 1920, 1080);
    EXPECT_EQ(f.sessions.last().count("key 65 down 2"), 1);
    EXPECT_EQ(f.sessions.last().count("abs 10,20 in 1920x1080"), 1);

    f.controller->stop();
    EXPECT_EQ(f.status(), "idle");
    f.controller->inputForwarder()->sendKey(66, true, 0);  // no session: dropped
    EXPECT_EQ(f.sessions.last().count("key 66"), 0);
    // The status is idle as soon as stop() returns, but the session's own stop may be recorded
    // later.
    EXPECT_TRUE(waitForStop(f.sessions.last()));
    EXPECT_FALSE(f.controller->videoDecoder());
    EXPECT_EQ(f.audio->stops(), 0);  // never opened: no frame came
  }
}

TEST(StreamController, CallbacksFillTheLogAndTheStatus) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  auto& l = f.listener();
  l.stageStarting("RTSP_HANDSHAKE");
  l.stageComplete("RTSP_HANDSHAKE");
  l.logLine("video-rx: first frame assembled");
  l.connectionStatusUpdate(1);
  f.connect();
  f.connect();  // the same status again notifies nobody
  // The log gets a line for each callback, so the repeated connection appears twice, while the
  // status handler is told only of real changes.
  EXPECT_EQ(f.lines(), (std::vector<std::string>{"▶ RTSP_HANDSHAKE", "✓ RTSP_HANDSHAKE",
                                                 "video-rx: first frame assembled", "Status update: 1",
                                                 "● Connection started", "● Connection started"}));
  EXPECT_EQ(f.statusChanges, (std::vector<std::string>{"connecting", "connected"}));
  EXPECT_EQ(f.controller->stats()->counters().connectionStatus, 1);

  l.clipboardText("from the host");
  EXPECT_EQ(f.pasteboard->text(), "from the host");
}

TEST(StreamController, TheHostCursorKeepsEveryShapeApart) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  // A 2×2 shape with four bytes a pixel, 16 bytes in all.
  const client::Bytes pixels(2 * 2 * 4, 0xFF);
  f.listener().cursorShape(pixels, 2, 2, 1, 1);
  const auto first = f.controller->hostCursor.get();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->visible);
  f.listener().cursorShape(pixels, 2, 2, 1, 1);
  EXPECT_NE(f.controller->hostCursor.get(), first);  // same shape, a new value
  // A shape without pixels hides the cursor, whatever size comes with it, and still counts as a
  // new generation: two visible shapes and this one make 3.
  f.listener().cursorShape({}, 8, 8, 0, 0);
  EXPECT_FALSE(f.controller->hostCursor.get()->visible);
  EXPECT_EQ(f.controller->hostCursor.get()->generation, 3);
  f.controller->start(ControllerFixture::config());  // the last shape stays until the host sends one
  EXPECT_EQ(f.controller->hostCursor.get()->generation, 3);
}

TEST(StreamController, PicturesCountAndTheStreamSizeFollowsTheFormat) {
  // The clip opens with nine units that cannot be decoded on their own; the key frame is unit 9.
  const auto c = clip("h264-p-first.264");
  ControllerFixture f;
  int resized = 0;
  f.controller->onResolutionChanged = [&](int w, int h) {
    ++resized;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 180);
  };
  f.controller->start(ControllerFixture::config(VideoCodec::h264));
  f.connect();
  // P-frames before the first key frame: counted as arriving, not as shown; the host is asked for a key
  // frame once, not once a unit.
  feed(f.listener(), c, 0, 9);
  // Runs what the nine units queued for the main thread before the counters are read.
  f.main.poll();
  EXPECT_EQ(f.controller->stats()->counters().incomingCount, 9);
  // Units the facade gave up before the decoder arrived all the same, and are counted as given up.
  f.listener().videoUnitsDropped(3);
  // Nine units fed and three given up make 12 arrivals; only the three count as dropped.
  EXPECT_EQ(f.controller->stats()->counters().incomingCount, 12);
  EXPECT_EQ(f.controller->stats()->counters().droppedCount, 3);
  EXPECT_EQ(f.controller->videoFramesDecoded.get(), 0);
  EXPECT_FALSE(f.controller->videoHasPicture.get());
  EXPECT_EQ(f.sessions.last().count("idr"), 1);
  const auto lines = f.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "⟳ decoder requested IDR"), 1);

  feed(f.listener(), c, 9, 20);
  f.main.poll();
  // Units 9 to 19 are the key frame and the ten after it, so 11 pictures; the nine earlier units
  // are never made up for.
  EXPECT_EQ(f.controller->videoFramesDecoded.get(), 11);
  EXPECT_TRUE(f.controller->videoHasPicture.get());
  EXPECT_EQ(f.controller->streamWidth.get(), 320);
  EXPECT_EQ(f.controller->streamHeight.get(), 180);
  // Eleven pictures of the same size report one change, from the configured 1920×1080 to 320×180.
  EXPECT_EQ(resized, 1);
  const auto after = f.lines();
  EXPECT_NE(std::find(after.begin(), after.end(), "⤢ Stream resolution → 320×180"), after.end());
  EXPECT_EQ(f.controller->stats()->counters().width, 320);
  EXPECT_EQ(f.sinks.back()->shownCount(), 11u);
}

TEST(StreamController, KeyFrameRequestsReachTheHostAtMostOncePerInterval) {
  const auto c = clip("hevc-p-first.265");
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  f.connect();
  // All three units lack a key frame, yet virtual time stands still between them, so only the
  // first leads to a request.
  feed(f.listener(), c, 0, 3);
  f.main.poll();
  EXPECT_EQ(f.sessions.last().count("idr"), 1);
  // One millisecond short of the interval: the next undecodable unit must not reach the host as a
  // request.
  f.advance(StreamController::idrRequestInterval - 1ms);
  feed(f.listener(), c, 3, 4);
  f.main.poll();
  EXPECT_EQ(f.sessions.last().count("idr"), 1);
  // Now exactly one interval has passed since the first request, which is enough; the limit itself
  // is already allowed.
  f.advance(1ms);
  feed(f.listener(), c, 4, 5);
  f.main.poll();
  EXPECT_EQ(f.sessions.last().count("idr"), 2);
}

TEST(StreamController, SoundGoesToThePlayerAndEveryFrameIsCounted) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  // 240 samples for two channels at two bytes each, 960 bytes of silence.
  const client::Bytes frame(240 * 2 * 2, 0);
  for (int i = 0; i < 13; ++i) f.listener().audioFrame(frame, 240, 2, 48000);
  f.main.poll();
  EXPECT_EQ(f.audio->scheduled().size(), 12u);  // the 13th waits for room and is dropped
  // This counts the frames handed over, including the one the player dropped, so it is 13 and not
  // 12.
  EXPECT_EQ(f.controller->audioFramesPlayed.get(), 13);
  EXPECT_EQ(f.controller->stats()->counters().audioChannels, 2);
  // Frames have opened the output by now, so unlike in an attempt without sound, stop() has a
  // device to release.
  f.controller->stop();
  // The output is stopped on the player's setup queue, off the main thread.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (f.audio->stops() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(f.audio->stops(), 1);
}

TEST(StreamController, StatisticsOfTheCoreArePolledEverySecond) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  bridge::QuarroStreamStats s;
  s.valid = true;
  s.rttMs = 9;
  s.bitrateMbps = 30;
  f.sessions.last().setStats(s);
  // advance() polls main before moving the clock, so the polling task is already waiting and its
  // second starts here.
  f.advance(999ms);
  EXPECT_FALSE(f.controller->stats()->counters().coreValid);
  f.advance(1ms);
  // The core's figures reach the counters at the one-second mark; the published statistics are
  // checked a second later.
  EXPECT_TRUE(f.controller->stats()->counters().coreValid);
  EXPECT_EQ(f.controller->stats()->counters().coreRttMs, 9);
  f.advance(1s);  // the provider's own tick publishes them
  EXPECT_EQ(f.controller->stats()->stats.get().avgBitrateMbps, 30);
}

TEST(StreamController, ARestartLeavesNothingOfTheOldAttemptBehind) {
  const auto c = clip("h264.264");
  ControllerFixture f;
  f.controller->start(ControllerFixture::config(VideoCodec::h264));
  f.connect();
  // The old attempt's facade still holds its listener while a unit is under way.
  auto old = f.sessions.sessions[0]->listener.lock();
  // Refers to the session itself and not to its slot in the list, so it stays valid when the
  // second start adds another session.
  auto& oldSession = *f.sessions.sessions[0];
  feed(*old, c, 0, 2);  // their counts and the size report are still queued for the main thread
  // Restarting before the poll is the point: the old attempt's queued work now runs while the new
  // attempt is current, and must neither count pictures nor replace the width of 1280.
  f.controller->start(ControllerFixture::config(VideoCodec::h264, 1280, 720));
  f.main.poll();
  EXPECT_EQ(f.controller->videoFramesDecoded.get(), 0);
  EXPECT_EQ(f.controller->streamWidth.get(), 1280);
  EXPECT_TRUE(waitForStop(oldSession));

  // One late call for each kind of state a stale listener could disturb: the status, the log, the
  // sound and the cursor.
  old->connectionTerminated(-1);
  old->logLine("late line");
  old->audioFrame(client::Bytes(4 * 240, 0), 240, 2, 48000);
  old->cursorShape({}, 1, 1, 0, 0);
  f.main.poll();
  EXPECT_EQ(f.status(), "connecting");
  EXPECT_TRUE(f.lines().empty());
  EXPECT_EQ(f.controller->audioFramesPlayed.get(), 0);
  EXPECT_FALSE(f.controller->hostCursor.get());

  // A termination of the current session that was already under way when the user stopped.
  old = f.sessions.sessions[1]->listener.lock();
  ASSERT_TRUE(old);
  f.controller->stop();
  // Arrives after stop() and must not move the status away from idle.
  old->connectionTerminated(-1);
  f.main.poll();
  EXPECT_EQ(f.status(), "idle");
}

TEST(StreamController, ANewLaunchStartsItsPictureSizeAndKeyFrameRequestsAfresh) {
  const auto c = clip("h264-p-first.264");
  ControllerFixture f;
  f.controller->start(ControllerFixture::config(VideoCodec::h264));
  f.connect();
  feed(f.listener(), c, 0, c.units.size());
  f.main.poll();
  // These three checks set the scene: the first attempt has shown a picture, reported 320×180 and
  // used up its key-frame request.
  ASSERT_TRUE(f.controller->videoHasPicture.get());
  ASSERT_EQ(f.controller->streamWidth.get(), 320);
  ASSERT_EQ(f.sessions.last().count("idr"), 1);

  // Within the key-frame interval of the first attempt, and with its format already reported.
  f.controller->start(ControllerFixture::config(VideoCodec::h264, 1280, 720));
  f.connect();
  // Already reset by the start, before the new session has delivered anything.
  EXPECT_FALSE(f.controller->videoHasPicture.get());
  EXPECT_EQ(f.controller->videoFramesDecoded.get(), 0);
  EXPECT_EQ(f.controller->streamWidth.get(), 1280);
  // The virtual clock has not moved since the first attempt's request. If the interval were
  // carried over, this request would be held back and the new session would record none.
  feed(f.listener(), c, 0, 9);
  f.main.poll();
  EXPECT_EQ(f.sessions.last().count("idr"), 1) << "the new session is asked for its own first key frame";
  feed(f.listener(), c, 9, c.units.size());
  f.main.poll();
  EXPECT_TRUE(f.controller->videoHasPicture.get());
  // The clip has the same format as before. If the last reported format outlived the restart, it
  // would pass for unchanged and the width would stay at 1280.
  EXPECT_EQ(f.controller->streamWidth.get(), 320) << "the new decoder's first format counts";
  EXPECT_EQ(f.controller->streamHeight.get(), 180);
}

TEST(StreamController, TheLogKeepsItsNewestEntries) {
  ControllerFixture f;
  f.controller->start(ControllerFixture::config());
  for (int i = 0; i < 600; ++i) f.listener().logLine("line " + std::to_string(i));
  const auto lines = f.lines();
  ASSERT_EQ(lines.size(), StreamController::maxLines);
  EXPECT_EQ(lines.front(), "line 100");
  EXPECT_EQ(lines.back(), "line 599");
  // Entries keep distinct ids even after older ones were removed.
  EXPECT_NE(f.controller->lines.get()[0].id, f.controller->lines.get()[1].id);
  f.controller->stop();
  EXPECT_EQ(f.lines().size(), StreamController::maxLines);  // stop keeps the log; start empties it
  f.controller->start(ControllerFixture::config());
  EXPECT_TRUE(f.lines().empty());
}

TEST(StreamController, GamepadsOfTheAttemptReachItsSession) {
  // The pad is attached before the attempt starts, so its arrival is reported to the session
  // during start().
  platform::gamepad::VirtualGamepad pad("Pad");
  ASSERT_TRUE(pad.attached());
  // Declared before the fixture so that it outlives the monitor, whose callback keeps a reference
  // to it.
  std::vector<std::function<void()>> posted;
  ControllerFixture f([&] {
    return std::make_unique<platform::gamepad::GamepadMonitor>(
        [&](std::function<void()> work) { posted.push_back(std::move(work)); });
  });
  // Set before start(), so the attempt runs with swapped buttons from its first event.
  f.settings.setSwapButtons(true);
  f.controller->start(ControllerFixture::config());
  EXPECT_EQ(f.sessions.last().count("arrival 0 type 1 caps 3"), 1);
  pad.press(platform::gamepad::Button::a);
  // Pumping only makes the monitor hand its work to `posted`; the press reaches the session when
  // the loop below runs that work.
  platform::gamepad::GamepadMonitor::pumpEvents();
  for (auto& work : posted) work();
  EXPECT_EQ(f.sessions.last().calls().back(), "pad 0 mask 1 buttons 8192 lt 0 rt 0 l 0,0 r 0,0");
}

}  // namespace
}  // namespace quarro::app
