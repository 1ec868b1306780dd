// The stream window: its size rule, opening and closing by code and by the user, and its content for each
// state of the stream, with the overlay and close shortcuts over a running picture. The content is written to
// build/.../showcase/streaming-window-<state>-{light,dark}.png for looking at.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "StreamWindowTestSupport.hpp"
#include "streaming/connect/tests/StreamControllerFixture.hpp"
#include "streaming/window/SessionVideoView.hpp"
#include "streaming/window/StreamWindowController.hpp"
#include "streaming/window/StreamWindowSize.hpp"
#include "streaming/window/VideoLayerView.hpp"

namespace quarro::app {
namespace {

namespace ui = platform::ui;

TEST(StreamWindow, SizeIsThePicturesOwnOrShrunkToTheUsableDisplay) {
  struct Case {
    int width, height;
    std::optional<ui::Rect> visible;
    ui::Size expected;
  };
  const ui::Rect screen{0, 25, 1440, 875};
  const Case cases[] = {
      {3840, 2160, screen, {1440, 810}},
      {1280, 720, screen, {1280, 720}},
      {0, 0, screen, {16, 16}},
      {-5, 3000, screen, {4, 875}},
      {3840, 2160, std::nullopt, {3840, 2160}},
      {1000, 2000, ui::Rect{0, 0, 800, 500}, {250, 500}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(streamWindowSize(c.width, c.height, c.visible), c.expected) << c.width << "x" << c.height;
}

TEST(StreamWindow, OpensOneWindowAndRunsTheCloseActionOnlyForTheUser) {
  streamtest::RecordingWindowSystem system;
  StreamWindowController controller(system.system());
  int closes = 0;
  controller.show([] { return ui::Text("stream"); }, 3840, 2160, [&] { ++closes; });
  ASSERT_EQ(system.scenes.size(), 1u);
  const auto& scene = system.scenes[0];
  EXPECT_EQ(scene.title, "Quarro");
  EXPECT_EQ(scene.defaultSize, (ui::Size{1440, 810}));
  EXPECT_EQ(scene.background, ui::Color::black());
  EXPECT_TRUE(scene.resizable);
  EXPECT_TRUE(scene.fullScreenCapable);
  EXPECT_EQ(system.windows[0]->size, (ui::Size{1440, 810}));

  // The picture changes size: the window follows by the same rule.
  controller.resize(1280, 720);
  EXPECT_EQ(system.windows[0]->size, (ui::Size{1280, 720}));

  // Opening again closes the first window first, without its close action.
  controller.show([] { return ui::Text("stream"); }, 1280, 720, [&] { ++closes; });
  EXPECT_FALSE(system.windows[0]->open);
  system.scenes[0].onUserClose();
  EXPECT_EQ(closes, 0);

  EXPECT_EQ(system.pointerRestores, 1);
  system.userCloses();
  EXPECT_EQ(closes, 1);
  // Whoever closes it, the pointer is handed back (a lock or a hidden cursor would outlive the window).
  EXPECT_EQ(system.pointerRestores, 2);
  // Closed by the user: later sizes change nothing.
  controller.resize(3840, 2160);
  EXPECT_EQ(system.windows[1]->size, (ui::Size{1280, 720}));
  controller.close();
  EXPECT_EQ(controller.window(), nullptr);
  EXPECT_EQ(closes, 1);
}

// A picture the window put on the screen counts as rendered, its render time running from the start of its
// upload to the end of the window frame that showed it; decoding alone renders nothing.
TEST(StreamWindow, APresentedPictureCountsAsRenderedWithItsUploadAndPresentTime) {
  streamtest::ControllerFixture f;
  const auto start = std::chrono::steady_clock::now();
  platform::video::SdlPictureRenderer::Upload upload;
  upload.uploadStart = start;
  upload.uploadEnd = start + std::chrono::milliseconds(1);
  StreamWindowController::recordPresented(*f.controller, upload, start + std::chrono::microseconds(3500));
  StreamWindowController::recordPresented(*f.controller, upload, start + std::chrono::microseconds(1500));
  const auto counters = f.controller->stats()->counters();
  EXPECT_EQ(counters.renderCount, 2);
  EXPECT_EQ(counters.renderSamples, 2);
  EXPECT_DOUBLE_EQ(counters.renderTimeAccumMs, 5.0);
  EXPECT_EQ(counters.decodeCount, 0);
}

// The window redraws the picture for a new picture or another attempt's decoder, once for any number of
// them at a time; sound frames and other changes of the stream leave it alone, as does everything after a
// close.
TEST(StreamWindow, RedrawsThePictureOnlyForANewPictureOrAnotherDecoder) {
  streamtest::ControllerFixture f;
  streamtest::RecordingWindowSystem system;
  StreamWindowController window(system.system());
  window.show([] { return ui::Text("stream"); }, 1280, 720, [] {});
  window.showVideo(*f.controller);
  f.main.poll();
  const int first = system.redraws;
  f.controller->audioFramesPlayed = 5;
  f.controller->audioFramesPlayed = 6;
  f.controller->status.set(StreamStatus::connecting());
  f.main.poll();
  EXPECT_EQ(system.redraws, first);
  f.controller->videoFramesDecoded = 1;
  f.controller->videoFramesDecoded = 2;
  f.main.poll();
  EXPECT_EQ(system.redraws, first + 1);
  f.controller->start(streamtest::ControllerFixture::config());
  f.main.poll();
  EXPECT_EQ(system.redraws, first + 2) << "a new attempt's decoder";
  window.close();
  f.controller->videoFramesDecoded = 3;
  f.main.poll();
  EXPECT_EQ(system.redraws, first + 2);
}

// The window clears only around the picture, so the picture's rectangle is the presenter's to cover: with no
// decoder to take a picture from (before the first attempt, between attempts) it is black, not what the
// window showed last.
TEST(StreamWindow, ThePictureIsBlackWithoutADecoder) {
  streamtest::ControllerFixture f;
  streamtest::RecordingWindowSystem system;
  StreamWindowController window(system.system());
  window.show([] { return ui::Text("stream"); }, 1280, 720, [] {});
  window.showVideo(*f.controller);
  ASSERT_TRUE(system.presenter);
  ASSERT_EQ(f.controller->videoDecoder(), nullptr);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 40, 30, 32, SDL_PIXELFORMAT_XRGB8888);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_SetRenderDrawColor(renderer, 200, 0, 0, 255);
  SDL_RenderClear(renderer);
  system.presenter(renderer, 10, 5, 20, 20);
  SDL_RenderPresent(renderer);
  const auto at = [&](int x, int y) {
    return static_cast<const std::uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF;
  };
  EXPECT_EQ(at(10, 5), 0u);
  EXPECT_EQ(at(29, 24), 0u);
  EXPECT_EQ(at(9, 5), 0xC80000u) << "outside the rectangle is the window's";
  EXPECT_EQ(at(30, 24), 0xC80000u);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

struct ContentCase {
  const char* name;
  StreamStatus status;
  std::vector<std::string> texts;
  const char* button;
};

TEST(StreamWindow, ContentFollowsTheStreamsStatus) {
  const ContentCase cases[] = {
      {"idle", StreamStatus::idle(), {"Connecting…"}, "Cancel"},
      {"connecting", StreamStatus::connecting(), {"Connecting…"}, "Cancel"},
      {"reconnecting", StreamStatus::reconnecting(2), {"Reconnecting… (attempt 2)"}, "Cancel"},
      {"connected-without-decoder", StreamStatus::connected(), {"Connecting…"}, "Cancel"},
      {"failed", StreamStatus::failed("RTSP_HANDSHAKE", 5), {"Session failed (RTSP_HANDSHAKE)."}, "Close"},
      {"ended", StreamStatus::terminated(-1), {"Session ended (code -1)."}, "Close"},
  };
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (const auto& c : cases) {
    for (auto [appearance, suffix] :
         {std::pair{ui::Appearance::light, "light"}, std::pair{ui::Appearance::dark, "dark"}}) {
      streamtest::ControllerFixture f;
      f.controller->status.set(c.status);
      int closes = 0;
      ui::HeadlessHost h(
          f.main, f.clock,
          [&] {
            return ui::View(SessionVideoView{f.controller.get(), [&] { ++closes; }});
          },
          {1280, 800}, appearance);
      h.settle();
      for (const auto& text : c.texts) EXPECT_TRUE(h->find(ui::Query::text(text))) << c.name << " " << text;
      ASSERT_TRUE(h->click(ui::Query::text(c.button))) << c.name;
      EXPECT_EQ(closes, 1) << c.name;
      EXPECT_FALSE(h->videoSurfaceFrame("video")) << c.name;
      EXPECT_TRUE(h->writePng(
          (folder / (std::string("streaming-window-") + c.name + "-" + suffix + ".png")).string()));
    }
  }
}

// The open window follows the stream through change after change, not only through the first one.
TEST(StreamWindow, ContentFollowsEveryLaterChangeOfTheStream) {
  streamtest::ControllerFixture f;
  ui::HeadlessHost h(f.main, f.clock,
                     [&] {
                       return ui::View(SessionVideoView{f.controller.get(), [] {}});
                     },
                     {1280, 800});
  h.settle();
  const std::pair<StreamStatus, const char*> steps[] = {
      {StreamStatus::connecting(), "Connecting…"},
      {StreamStatus::reconnecting(1), "Reconnecting… (attempt 1)"},
      {StreamStatus::reconnecting(2), "Reconnecting… (attempt 2)"},
      {StreamStatus::failed("RTSP_HANDSHAKE", 5), "Session failed (RTSP_HANDSHAKE)."},
      {StreamStatus::reconnecting(3), "Reconnecting… (attempt 3)"},
      {StreamStatus::terminated(-1), "Session ended (code -1)."},
  };
  for (const auto& [status, text] : steps) {
    // Other values change in between, as the stream's counters do many times a second.
    f.controller->audioFramesPlayed = f.controller->audioFramesPlayed.get() + 1;
    f.controller->status.set(status);
    f.controller->videoFramesDecoded = f.controller->videoFramesDecoded.get() + 1;
    h.settle();
    EXPECT_TRUE(h->find(ui::Query::text(text))) << text;
  }
}

TEST(StreamWindow, TheRunningPictureTakesInputShortcutsAndTheStatisticsPanel) {
  streamtest::ControllerFixture f;
  f.controller->start(streamtest::ControllerFixture::config());
  f.main.poll();
  f.connect();
  ASSERT_EQ(f.controller->status.get(), StreamStatus::connected());
  ASSERT_TRUE(f.controller->videoDecoder());
  int closes = 0;
  ui::HeadlessHost h(f.main, f.clock,
                     [&] {
                       return ui::View(SessionVideoView{f.controller.get(), [&] { ++closes; }});
                     },
                     {1280, 800});
  h.settle();
  // The picture fills the window and input over it reaches the session.
  EXPECT_EQ(h->videoSurfaceFrame("video"), (ui::Rect{0, 0, 1280, 800}));
  h->handle(ui::MouseMove{{640, 400}});
  EXPECT_EQ(f.sessions.last().count("abs 15360,8640 in 30720x17280"), 1);

  const auto chord = ui::Modifiers::control | ui::Modifiers::option | ui::Modifiers::shift;
  const auto shortcut = [&](char32_t letter) {
    h->handle(ui::KeyDown{ui::Key::character, letter, 4, false, chord});
    h->handle(ui::KeyUp{ui::Key::character, letter, 4, chord});
    h.settle();
  };
  EXPECT_FALSE(h->find(ui::Query::text("Stats")));
  shortcut('s');
  EXPECT_TRUE(h->find(ui::Query::text("Stats")));
  EXPECT_TRUE(h->find(ui::Query::text("Resolution")));
  EXPECT_TRUE(h->writePng(
      (std::filesystem::path(QUARRO_BINARY_DIR) / "showcase" / "streaming-window-stats.png").string()));
  shortcut('s');
  EXPECT_FALSE(h->find(ui::Query::text("Stats")));
  shortcut('q');
  shortcut('e');
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(f.sessions.last().count("key "), 0);
}

TEST(StreamWindow, APressOnThePictureIsReleasedOnTheHostWhereverTheButtonGoesUp) {
  streamtest::ControllerFixture f;
  f.controller->start(streamtest::ControllerFixture::config());
  f.main.poll();
  f.connect();
  auto forwarder = f.controller->inputForwarder();
  auto decoder = f.controller->videoDecoder();
  // The picture takes the left half of the window; the button goes up over the right half.
  ui::HeadlessHost h(
      f.main, f.clock,
      [&] {
        return ui::HStack(
            0,
            VideoLayerView{.decoder = decoder, .sink = forwarder, .streamWidth = 1920, .streamHeight = 1080}
                .body()
                .frame(400, 300),
            ui::Text("beside").frame(400, 300));
      },
      {800, 300});
  h.settle();
  h->handle(ui::MouseDown{{200, 150}});
  h->handle(ui::MouseUp{{600, 150}});
  const auto calls = f.sessions.last().calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"button 1 down", "button 1 up"}));
}

}  // namespace
}  // namespace quarro::app
