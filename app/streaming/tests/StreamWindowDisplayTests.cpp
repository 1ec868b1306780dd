// The stream window on a real X server (Xvfb): one whole connect through the fake orchestrator, the fake
// host and the real stream core opens the window, the host's picture is drawn in it and a screenshot of the
// screen shows it (build/.../showcase/streaming-window-xvfb.png); the user closing the window ends the stream
// and gives the session back.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <boost/asio/steady_timer.hpp>

#include <quarro/platform/audio/RecordingAudioOutput.hpp>
#include <quarro/platform/ui/Application.hpp>
#include <quarro/platform/ui/Bitmap.hpp>
#include <quarro/platform/ui/Builders.hpp>
#include <quarro/platform/video/SdlPictureRenderer.hpp>

#include "HostTestSupport.hpp"
#include "XvfbDisplay.hpp"
#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/TestClips.hpp"
#include "streaming/StreamWindow.hpp"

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

TEST(StreamWindowDisplay, AWholeConnectShowsTheHostsPictureAndTheUsersCloseReleasesTheSession) {
  streamtest::XvfbDisplay xvfb;
  if (!streamtest::XvfbDisplay::executable()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
  const auto clipPath = quarro::testing::TestClips::find("hevc.265");
  if (clipPath.empty()) GTEST_SKIP() << "no HEVC clip: ffmpeg has no HEVC encoder";
  const auto clip = quarro::testing::AnnexBClip::load(clipPath.string(), true);
  ASSERT_TRUE(clip);
  if (auto failure = xvfb.start(screenWidth, screenHeight)) FAIL() << *failure;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);

  auto& main = platform::dispatch::MainExecutor::shared();
  main.poll();
  hosttest::HostWorld world;
  quarro::testing::FakeHostApi host;
  host.start();
  world.relayTo(host);

  ConnectEnvironment env;
  env.host = world.environment();
  env.stream.main = &main;
  env.stream.clock = &platform::dispatch::Clock::system();
  env.stream.makeSession = [&main](std::weak_ptr<bridge::QuarroStreamListener> listener) {
    return makeBridgeFacadeSession(std::move(listener),
                                   [&main](std::function<void()> work) { main.post(std::move(work)); });
  };
  env.stream.makePictureSink = [] { return std::make_shared<platform::video::SdlPictureRenderer>(); };
  env.stream.makeAudioOutput = [] { return std::make_shared<platform::audio::RecordingAudioOutput>(); };
  env.stream.settings = &world.settings;
  env.deviceId = [] { return std::string("dev-xvfb"); };
  ConnectCoordinator coordinator(std::move(env));
  auto& stream = coordinator.stream();

  ui::Application app(main);
  StreamWindowController controller(StreamWindowSystem::of(app));
  app.addWindow(
      ui::WindowScene{.id = "workspaces", .title = "Workspaces", .defaultSize = {400, 300}, .content = [&] {
                        return streamWindow(ui::Text("Workspaces"), coordinator, controller);
                      }});

  PairingTarget target;
  target.address = "127.0.0.1";
  target.httpPort = host.httpPort();
  target.httpsPort = host.httpsPort();
  target.width = 1280;
  target.height = 720;
  target.bitrateKbps = 8000;
  target.workstationId = "w1";
  platform::dispatch::spawn(main.executor(), [&]() -> platform::dispatch::Async<void> {
    co_await coordinator.connect(target, hosttest::HostWorld::token());
  });

  // The host sends its picture once the client pinged its video port, over and over until the test ends.
  std::atomic<bool> stopSending = false;
  std::thread sender([&] {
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

  const auto shotPath = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase" / "streaming-window-xvfb.png";
  std::filesystem::create_directories(shotPath.parent_path());
  std::filesystem::remove(shotPath);
  std::string failure;
  std::optional<ui::Size> windowSize;
  bool closedByUser = false;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  boost::asio::steady_timer tick(main.context());
  std::function<void()> step = [&] {
    const auto finish = [&](std::string why) {
      failure = std::move(why);
      coordinator.disconnect(Analytics::StreamEnd::user);
      app.closeWindow(StreamWindowController::windowId);
      app.closeWindow("workspaces");
    };
    if (std::chrono::steady_clock::now() > deadline) {
      return finish("gave up: presenting " + std::to_string(coordinator.presenting.get()) + ", " +
                    stream.status.get().description() + ", pictures " +
                    std::to_string(stream.videoFramesDecoded.get()) + ", error " +
                    coordinator.error.get().value_or("none"));
    }
    if (!closedByUser) {
      // Enough pictures shown in an open window: look at the screen, then close the window as the user does.
      if (controller.window() && stream.videoFramesDecoded.get() >= 20) {
        windowSize = controller.window()->contentSize();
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
    } else if (!coordinator.presenting.get() && !world.sessions.holder("/v1/workstations/w1/session") &&
               host.cancels() == 1) {
      app.closeWindow("workspaces");
      return;
    }
    tick.expires_after(50ms);
    tick.async_wait([&](boost::system::error_code) { step(); });
  };
  step();
  EXPECT_EQ(app.run(), 0);
  stopSending = true;
  sender.join();
  ASSERT_EQ(failure, "");

  // The window took the picture's own size once the host's key frame told it.
  EXPECT_EQ(windowSize, (ui::Size{320, 180}));
  EXPECT_EQ(stream.status.get(), StreamStatus::idle());
  EXPECT_EQ(controller.window(), nullptr);
  std::ifstream in(shotPath, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto shot = ui::Bitmap::fromPng(bytes);
  ASSERT_TRUE(shot) << shot.error();
  // The test picture's colours fill most of a 320 by 180 window.
  EXPECT_GT(colouredPixels(**shot), 320 * 180 / 3);
  host.stop();
}

}  // namespace
}  // namespace quarro::app
