// The application host on SDL's offscreen driver: windows open and close from code, commands run by
// shortcut, appearance switches every window, and the loop ends when the last window closes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <thread>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/NotificationPublisher.hpp"
#include "quarro/platform/ui/WindowHost.hpp"

namespace quarro::platform::ui {
namespace {

// An application on SDL's offscreen driver, with its main executor.
class ApplicationHost : public ::testing::Test {
 protected:
#if defined(__SANITIZE_ADDRESS__)
  // The window system's libraries are loaded and unloaded inside; what they keep is not ours to free.
  __lsan::ScopedDisabler windowSystemAllocations;
#endif
  struct OffscreenDriver {
    OffscreenDriver() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
  } driver;
  platform::dispatch::MainExecutor main;
  boost::asio::io_context& io = main.context();
  Application app{main};
};

TEST_F(ApplicationHost, WindowsFollowStateAndLoopEnds) {
  app.setAppearancePreference(AppearancePreference::dark);
  app.addWindow(WindowScene{
      .id = "main", .title = "Main", .defaultSize = {640, 480}, .minimumSize = Size{400, 300}, .content = [] {
        return Text("main window");
      }});
  app.addWindow(WindowScene{
      .id = "stream", .title = "Stream", .resizesToContent = true, .openAtLaunch = false, .content = [] {
        return Text("stream").frame(320, 200);
      }});
  int commandRuns = 0;
  app.setCommands({CommandMenu{"View", {Command{"Reload", "Ctrl+R", [&] { ++commandRuns; }, {}}}}});
  bool checked = false;
  boost::asio::steady_timer closer(io);
  boost::asio::post(io, [&] {
    EXPECT_TRUE(app.isOpen("main"));
    EXPECT_FALSE(app.isOpen("stream"));
    app.openWindow("stream");
    ASSERT_TRUE(app.host("stream"));
    EXPECT_EQ(app.host("stream")->size(), (Size{320, 200}));
    EXPECT_EQ(app.host("main")->appearance(), Appearance::dark);
    app.setAppearancePreference(AppearancePreference::light);
    EXPECT_EQ(app.host("main")->appearance(), Appearance::light);
    EXPECT_EQ(app.host("stream")->appearance(), Appearance::light);
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_r;
    ev.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&ev);
    // Closed on a later turn of the loop, after the key event was read.
    closer.expires_after(std::chrono::milliseconds(30));
    closer.async_wait([&](boost::system::error_code) {
      app.closeWindow("stream");
      app.closeWindow("main");
      checked = true;
    });
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(commandRuns, 1);
}

TEST_F(ApplicationHost, CommandBarReachesCommandsWithoutShortcut) {
  app.addWindow(WindowScene{.id = "main",
                            .title = "Main",
                            .defaultSize = {640, 480},
                            .openAtLaunch = false,
                            .content = [] { return Text("page"); },
                            .showsCommandBar = true});
  int checks = 0, blocked = 0;
  app.setCommands({CommandMenu{"Quarro",
                               {Command{"Check for Updates…", "", [&] { ++checks; }, {}},
                                Command{"Blocked", "", [&] { ++blocked; }, [] { return false; }}}}});
  app.openWindow("main");
  auto* host = app.host("main");
  ASSERT_TRUE(host);
  host->update();
  EXPECT_TRUE(host->find(Query::text("page")));
  struct Case {
    const char* item;
    int checks, blocked;
  };
  for (auto c : {Case{"Check for Updates…", 1, 0}, Case{"Blocked", 1, 0}}) {
    ASSERT_TRUE(host->click(Query::text("Quarro")));
    EXPECT_TRUE(host->click(Query::text(c.item))) << c.item;
    EXPECT_EQ(checks, c.checks) << c.item;
    EXPECT_EQ(blocked, c.blocked) << c.item;
    host->pressKey(Key::escape);
  }
  // New commands show at once; a command may replace the commands while it runs.
  app.setCommands({CommandMenu{"Help", {Command{"Replace", "", [&] { app.setCommands({}); }, {}}}}});
  host->update();
  ASSERT_TRUE(host->click(Query::text("Help")));
  EXPECT_TRUE(host->click(Query::text("Replace")));
  host->update();
  EXPECT_FALSE(host->find(Query::text("Help")));
  app.closeWindow("main");
}

TEST_F(ApplicationHost, WindowGroupOpensMoreWindowsEachWithItsOwnState) {
  auto counter = [] {
    return Component([](BuildContext& ctx) {
      auto taps = ctx.state(0);
      return Button("taps " + std::to_string(taps.get()), [taps] { taps.set(taps.get() + 1); });
    });
  };
  app.addWindow(WindowScene{.id = "main", .title = "Quarro", .content = counter, .isGroup = true});
  app.addWindow(WindowScene{.id = "single", .title = "Single", .openAtLaunch = false, .content = counter});
  EXPECT_EQ(app.openNewWindow("single"), "");
  boost::asio::steady_timer closer(io);
  boost::asio::post(io, [&] {
    ASSERT_TRUE(app.isOpen("main"));
    EXPECT_EQ(app.openNewWindow("main"), "main#2");
    ASSERT_TRUE(app.host("main#2"));
    app.host("main")->update();
    app.host("main#2")->update();
    EXPECT_TRUE(app.host("main")->click(Query::text("taps 0")));
    EXPECT_TRUE(app.host("main")->find(Query::text("taps 1")));
    EXPECT_TRUE(app.host("main#2")->find(Query::text("taps 0")));
    // Ctrl+N opens one more.
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_n;
    ev.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&ev);
    closer.expires_after(std::chrono::milliseconds(30));
    closer.async_wait([&](boost::system::error_code) {
      EXPECT_TRUE(app.isOpen("main#3"));
      // The window system closes the newest window (the one with the highest number): only it goes.
      Uint32 newest = 0;
      for (Uint32 id = 1; id < 10000; ++id)
        if (SDL_GetWindowFromID(id)) newest = id;
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = newest;
      SDL_PushEvent(&close);
      closer.expires_after(std::chrono::milliseconds(30));
      closer.async_wait([&](boost::system::error_code) {
        EXPECT_FALSE(app.isOpen("main#3"));
        EXPECT_TRUE(app.isOpen("main"));
        EXPECT_TRUE(app.isOpen("main#2"));
        for (auto id : {"main", "main#2"}) app.closeWindow(id);
      });
    });
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_FALSE(app.isOpen("main"));
}

TEST_F(ApplicationHost, VideoWindowDrawsThePictureBeneathTheViews) {
  app.addWindow(WindowScene{.id = "stream", .title = "Stream", .defaultSize = {320, 200}, .content = [] {
                              return ZStack(VideoSurface("video").frame(160, 100), Text("overlay"));
                            }});
  std::vector<std::array<int, 4>> drawn;
  std::thread producer;
  boost::asio::steady_timer closer(io);
  boost::asio::post(io, [&] {
    // The window switches from its surface to a renderer for the video.
    app.setVideoPresenter("stream", [&](void* renderer, int x, int y, int w, int h) {
      EXPECT_NE(renderer, nullptr);
      drawn.push_back({x, y, w, h});
    });
    producer = std::thread([&] { app.requestVideoRedraw("stream"); });
    closer.expires_after(std::chrono::milliseconds(100));
    closer.async_wait([&](boost::system::error_code) { app.closeWindow("stream"); });
  });
  EXPECT_EQ(app.run(), 0);
  producer.join();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), (std::array<int, 4>{80, 50, 160, 100}));
}

TEST_F(ApplicationHost, NotificationsReachOnReceive) {
  platform::foundation::NotificationCenter center(main);
  auto publisher = NotificationPublisher::make(center, "quarroCheckoutReturned");
  int reloads = 0;
  HeadlessHost h(
      [&] {
        return Text("page").onReceiveValue<platform::foundation::Notification>(
            publisher, [&](const platform::foundation::Notification&) { ++reloads; });
      },
      {200, 100});
  main.poll();
  center.post("quarroCheckoutReturned");
  center.post("other");
  main.poll();
  EXPECT_EQ(reloads, 1);
}

TEST(Focus, BindingFocusesFieldAndEscapeRunsExitCommand) {
  std::string text;
  bool focused = true;
  int exits = 0;
  HeadlessHost h(
      [&] {
        return TextField("Name", Binding<std::string>::to(text))
            .focused(Binding<bool>::to(focused))
            .onExitCommand([&] { ++exits; })
            .frame(200, std::nullopt);
      },
      {300, 100});
  h->typeText("abc");
  EXPECT_EQ(text, "abc");
  h->pressKey(Key::escape);
  EXPECT_EQ(exits, 1);
  h->moveMouse({1, 1});
  h->handle(MouseDown{{1, 1}});
  EXPECT_FALSE(focused);
}

}  // namespace
}  // namespace quarro::platform::ui
