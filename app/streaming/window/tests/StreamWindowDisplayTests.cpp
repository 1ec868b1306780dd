// The stream window on a real X server (Xvfb): one whole connect through the fake orchestrator, the fake
// host and the real stream core opens the window, the host's picture is drawn in it and a screenshot of the
// screen shows it (build/.../showcase/streaming-window-xvfb.png); the user closing the window ends the stream
// and gives the session back. Through the same running window the clipboard goes both ways: what the host
// copies is on the desktop's clipboard whatever was copied there before, and what another program copied
// goes to the host when the user pastes into the stream.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <boost/asio/steady_timer.hpp>

#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/video/SdlPictureRenderer.hpp"

#include "quarro/client/control/ControlMessages.hpp"
#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/TestClips.hpp"
#include "quarro/testing/XvfbDisplay.hpp"
#include "streaming/host/tests/HostTestSupport.hpp"
#include "streaming/media/tests/Xclip.hpp"
#include "streaming/window/StreamWindow.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

constexpr int screenWidth = 1600, screenHeight = 1000;

// Pixels of the screenshot that are clearly coloured (the test picture's bars), not black, grey or white.
int colouredPixels(const ui::Bitmap& shot) {
  int count = 0;
  for (auto argb : shot.pixels) {
    int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    if (std::max({r, g, b}) - std::min({r, g, b}) > 80) ++count;
  }
  return count;
}

Uint32 windowTitled(const char* title) {
  for (Uint32 id = 1; id < 1000; ++id)
    if (auto* w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == title) return id;
  return 0;
}

// One whole connect on an Xvfb of its own: the fake orchestrator and host, the real stream core, the app's
// stream window on the desktop's clipboard, and the host sending its picture over and over.
class StreamWindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::XvfbDisplay::executable()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    const auto clipPath = quarro::testing::TestClips::find("hevc.265");
    if (clipPath.empty()) GTEST_SKIP() << "no HEVC clip: ffmpeg has no HEVC encoder";
    clip = quarro::testing::AnnexBClip::load(clipPath.string(), true);
    ASSERT_TRUE(clip);
    if (auto failure = xvfb.start(screenWidth, screenHeight)) FAIL() << *failure;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);

    main.poll();
    host.start();
    world.relayTo(host);

    ConnectServices env;
    env.host = world.environment();
    env.stream.main = main;
    env.stream.clock = platform::dispatch::Clock::system();
    env.stream.makeSession = [this](std::weak_ptr<bridge::QuarroStreamListener> listener) {
      return makeBridgeFacadeSession(std::move(listener),
                                     [this](std::function<void()> work) { main.post(std::move(work)); });
    };
    env.stream.makePictureSink = [] { return std::make_shared<platform::video::SdlPictureRenderer>(); };
    env.stream.makeAudioOutput = [] { return std::make_shared<platform::audio::RecordingAudioOutput>(); };
    env.stream.clipboard = ui::systemClipboard();
    env.stream.settings = world.settings;
    env.deviceId = [] { return std::string("dev-xvfb"); };
    coordinator.emplace(std::move(env));

    app.emplace(main);
    controller.emplace(StreamWindowSystem::of(*app));
    app->addWindow(ui::WindowScene{
        .id = "workspaces", .title = "Workspaces", .defaultSize = {400, 300}, .content = [this] {
          return streamWindow(ui::Text("Workspaces"), *coordinator, *controller);
        }});

    PairingTarget target;
    target.address = "127.0.0.1";
    target.httpPort = host.httpPort();
    target.httpsPort = host.httpsPort();
    target.width = 1280;
    target.height = 720;
    target.bitrateKbps = 8000;
    target.workstationId = "w1";
    platform::dispatch::spawn(main.executor(), [this, target]() -> platform::dispatch::Async<void> {
      co_await coordinator->connect(target, hosttest::HostWorld::token());
    });

    // The host sends its picture once the client pinged its video port, over and over until the test ends.
    sender = std::thread([this] {
      const auto giveUp = std::chrono::steady_clock::now() + 60s;
      while (!stopSending && std::chrono::steady_clock::now() < giveUp) {
        auto* streamHost = host.streamHost();
        if (!streamHost || !streamHost->video().waitForPing(100ms)) continue;
        for (const auto& unit : clip->units) {
          if (stopSending) return;
          streamHost->video().sendFrame(unit.bytes, unit.keyFrame);
          std::this_thread::sleep_for(33ms);
        }
      }
    });
  }

  void TearDown() override {
    stopSending = true;
    if (sender.joinable()) sender.join();
    host.stop();
  }

  StreamController& stream() { return coordinator->stream(); }

  // Runs the app, calling `step` every 50 ms on the main thread until it calls `end` or `finish`, or 90 s
  // pass; the failure, or empty text.
  std::string run(const std::function<void()>& step) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    boost::asio::steady_timer tick(main.context());
    std::function<void()> next = [&] {
      if (std::chrono::steady_clock::now() > deadline) {
        return finish("gave up: presenting " + std::to_string(coordinator->presenting.get()) + ", " +
                      stream().status.get().description() + ", pictures " +
                      std::to_string(stream().videoFramesDecoded.get()) + ", error " +
                      coordinator->error.get().value_or("none"));
      }
      step();
      if (ended) return;
      tick.expires_after(50ms);
      tick.async_wait([&](boost::system::error_code) { next(); });
    };
    next();
    EXPECT_EQ(app->run(), 0);
    return failure;
  }

  // Ends the run by closing the app's last window.
  void end() {
    ended = true;
    app->closeWindow("workspaces");
  }
  // Ends the stream, its window and the run.
  void finish(std::string why = {}) {
    failure = std::move(why);
    coordinator->disconnect(Analytics::StreamEnd::user);
    app->closeWindow(StreamWindowController::windowId);
    end();
  }

  bool showingPictures(int count) {
    return controller->window() && stream().videoFramesDecoded.get() >= count;
  }

  testing::XvfbDisplay xvfb;
  std::optional<quarro::testing::AnnexBClip> clip;
  platform::dispatch::MainExecutor& main = platform::dispatch::MainExecutor::shared();
  hosttest::HostWorld world;
  quarro::testing::FakeHostApi host;
  std::optional<ConnectCoordinator> coordinator;
  std::optional<ui::Application> app;
  std::optional<StreamWindowController> controller;
  std::atomic<bool> stopSending = false;
  std::thread sender;
  std::string failure;
  bool ended = false;
};

TEST_F(StreamWindowDisplay, AWholeConnectShowsTheHostsPictureAndTheUsersCloseReleasesTheSession) {
  const auto shotPath = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase" / "streaming-window-xvfb.png";
  std::filesystem::create_directories(shotPath.parent_path());
  std::filesystem::remove(shotPath);
  std::optional<ui::Size> windowSize;
  bool closedByUser = false;
  const std::string failed = run([&] {
    if (!closedByUser) {
      // Enough pictures shown in an open window: look at the screen, then close the window as the user does.
      if (showingPictures(20)) {
        windowSize = controller->window()->contentSize();
        const std::string grab = "ffmpeg -hide_banner -loglevel error -nostdin -y -f x11grab -video_size " +
                                 std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + " -i " +
                                 xvfb.display() + " -frames:v 1 '" + shotPath.string() + "'";
        if (std::system(grab.c_str()) != 0) return finish("ffmpeg could not grab the screen");
        const Uint32 id = windowTitled("Quarro");
        if (id == 0) return finish("no window titled Quarro");
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = id;
        SDL_PushEvent(&close);
        closedByUser = true;
      }
    } else if (!coordinator->presenting.get() && !world.sessions.holder("/v1/workstations/w1/session") &&
               host.cancels() == 1) {
      end();
    }
  });
  ASSERT_EQ(failed, "");

  // The window took the picture's own size once the host's key frame told it.
  EXPECT_EQ(windowSize, (ui::Size{320, 180}));
  EXPECT_EQ(stream().status.get(), StreamStatus::idle());
  EXPECT_EQ(controller->window(), nullptr);
  std::ifstream in(shotPath, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto shot = ui::Bitmap::fromPng(bytes);
  ASSERT_TRUE(shot) << shot.error();
  // The test picture's colours fill most of a 320 by 180 window.
  EXPECT_GT(colouredPixels(**shot), 320 * 180 / 3);
}

// The texts of the clipboard messages the client sent to the host, in order.
std::vector<std::string> clipboardTexts(const quarro::testing::FakeControlHost& control) {
  std::vector<std::string> texts;
  for (const auto& frame : control.frames()) {
    if (frame.type != client::control::kTypeClipboard || frame.payload.size() < 8) continue;
    texts.emplace_back(frame.payload.begin() + 8, frame.payload.end());
  }
  return texts;
}

// The user presses Control+V in the stream window: the keys come from the window system as typed ones do.
void pasteChord(Uint32 window) {
  const auto key = [window](Uint32 type, SDL_Scancode code, SDL_Keycode sym, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
  key(SDL_KEYDOWN, SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL);
  key(SDL_KEYUP, SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL);
  key(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE);
}

TEST_F(StreamWindowDisplay, TextCopiedOnEitherSideIsPastedOnTheOther) {
  const auto program = streamtest::Xclip::program();
  if (!program) GTEST_SKIP() << "xclip is not installed (scripts/install-deps)";
  // Each phase does its part once, then waits for what it looks for; xclip runs while the app's loop goes on.
  int phase = 0;
  std::unique_ptr<streamtest::Xclip> running;
  std::optional<std::string> read;  // what the last `xclip -o` printed
  std::size_t clipsBefore = 0;
  const auto desktopHolds = [&](const std::string& text) {
    if (!running) running = std::make_unique<streamtest::Xclip>(*program, std::vector<std::string>{"-o"}, "");
    if (!running->poll()) return false;
    read = running->printed();
    running.reset();
    return read == text;
  };
  const auto desktopCopies = [&](const std::string& text) {
    if (!running)
      running = std::make_unique<streamtest::Xclip>(*program, std::vector<std::string>{"-i"}, text);
    if (!running->poll()) return false;
    running.reset();
    return true;
  };
  const auto control = [&]() -> quarro::testing::FakeControlHost& { return host.streamHost()->control(); };
  std::vector<std::string> sent;  // the texts the host had been sent when the paste's arrived
  int waited = 0;
  const std::string failed = run([&] {
    switch (phase) {
      case 0:  // the picture runs: the host copies
        if (!showingPictures(5)) return;
        control().sendClipboard("copied on the workspace");
        ++phase;
        return;
      case 1:
        if (desktopHolds("copied on the workspace")) ++phase;
        return;
      case 2:  // another program copies on the desktop, and nothing is pasted into the stream
        if (desktopCopies("copied on this desktop")) ++phase;
        return;
      case 3:
        if (desktopHolds("copied on this desktop")) ++phase;
        return;
      case 4:  // the host copies again: its text replaces the desktop's
        control().sendClipboard("copied on the workspace again");
        ++phase;
        return;
      case 5:
        if (desktopHolds("copied on the workspace again")) ++phase;
        return;
      case 6:  // another program copies, then the user pastes into the stream
        if (desktopCopies("from this desktop \u2713")) ++phase;
        return;
      case 7:
        if (!desktopHolds("from this desktop \u2713")) return;
        clipsBefore = clipboardTexts(control()).size();
        pasteChord(windowTitled("Quarro"));
        ++phase;
        return;
      case 8:
        sent = clipboardTexts(control());
        if (sent.size() > clipsBefore) return finish();
        // SDL gives up on a clipboard owner that has not answered within a second; a loaded machine may
        // need the paste again.
        if (++waited % 40 == 0) pasteChord(windowTitled("Quarro"));
        return;
    }
  });
  EXPECT_EQ(failed, "") << "phase " << phase << ", the desktop read " << read.value_or("(failed)");
  // The paste sent the desktop's text, once; the host's own texts never went back to it.
  EXPECT_EQ(sent, (std::vector<std::string>{"from this desktop \u2713"}));
}

}  // namespace
}  // namespace quarro::app
