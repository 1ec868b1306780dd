// The application host on SDL's offscreen driver: windows open and close from code, commands run by
// shortcut, appearance switches every window, and the loop ends when the last window closes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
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
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"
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
  // Members are built in declaration order, so the variable is set before the executor and the
  // application below exist. SDL reads it when its video starts; declared after app, this member
  // could come too late. The last argument, 1, overwrites a driver already named in the
  // environment.
  struct OffscreenDriver {
    OffscreenDriver() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
  } driver;
  // app is built from main and declared after it, so it is also destroyed first, while the
  // executor is still there.
  platform::dispatch::MainExecutor main;
  boost::asio::io_context& io = main.context();
  Application app{main};
};

// run() blocks until the last window has closed, so the checks sit in a handler posted beforehand
// and run inside the loop. The flag checked proves that the closing handler ran: expectations in a
// handler that is never called would pass unnoticed.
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
  // The timer lives in the test body because its wait outlasts the posted handler. As a local of
  // that handler it would be destroyed on return, which cancels the wait and completes it at once
  // with an error code that the callback ignores.
  boost::asio::steady_timer closer(io);
  boost::asio::post(io, [&] {
    EXPECT_TRUE(app.isOpen("main"));
    EXPECT_FALSE(app.isOpen("stream"));
    app.openWindow("stream");
    ASSERT_TRUE(app.host("stream"));
    // The scene gives no default size; 320 x 200 comes from the frame around its text, because the
    // window resizes to its content.
    EXPECT_EQ(app.host("stream")->size(), (Size{320, 200}));
    EXPECT_EQ(app.host("main")->appearance(), Appearance::dark);
    app.setAppearancePreference(AppearancePreference::light);
    EXPECT_EQ(app.host("main")->appearance(), Appearance::light);
    EXPECT_EQ(app.host("stream")->appearance(), Appearance::light);
    // The zeroed event leaves windowID at 0, so this key press names no window, and the command is
    // still expected to run once. Pushing only queues the event; the loop has to read it before
    // the windows go.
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

// The loop is never entered here: the window is opened directly and its host is driven by hand
// with update, click and pressKey.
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
  // The expected counts are totals since the start, not per item, so the second case still expects
  // one check. Blocked has a condition that returns false: its click is expected to return true,
  // as the item is there to be hit, yet its action must not run.
  for (auto c : {Case{"Check for Updates…", 1, 0}, Case{"Blocked", 1, 0}}) {
    ASSERT_TRUE(host->click(Query::text("Quarro")));
    EXPECT_TRUE(host->click(Query::text(c.item))) << c.item;
    EXPECT_EQ(checks, c.checks) << c.item;
    EXPECT_EQ(blocked, c.blocked) << c.item;
    // Escape puts away a menu that is still open after the click, so that the next pass starts
    // again from the bar.
    host->pressKey(Key::escape);
  }
  // New commands show at once; a command may replace the commands while it runs.
  app.setCommands({CommandMenu{"Help", {Command{"Replace", "", [&] { app.setCommands({}); }, {}}}}});
  host->update();
  ASSERT_TRUE(host->click(Query::text("Help")));
  // The action replaces the very command list it was started from, so the application has to keep
  // the running function alive until it returns.
  EXPECT_TRUE(host->click(Query::text("Replace")));
  host->update();
  EXPECT_FALSE(host->find(Query::text("Help")));
  app.closeWindow("main");
}

TEST_F(ApplicationHost, WindowGroupOpensMoreWindowsEachWithItsOwnState) {
  // Both scenes share this one function, but the count is kept in the build context's state. The
  // label shows the count, which lets the test read a window's state by looking for its text.
  auto counter = [] {
    return Component([](BuildContext& ctx) {
      auto taps = ctx.state(0);
      return Button("taps " + std::to_string(taps.get()), [taps] { taps.set(taps.get() + 1); });
    });
  };
  app.addWindow(WindowScene{.id = "main", .title = "Quarro", .content = counter, .isGroup = true});
  app.addWindow(WindowScene{.id = "single", .title = "Single", .openAtLaunch = false, .content = counter});
  // The result is the id of the new window. A scene without isGroup gives an empty one; the
  // group's second window becomes main#2 and the next main#3.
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
    // No commands are set in this test, so Ctrl+N is answered by the application itself.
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
      // The close event has to carry the window's id, as three windows of the group are open and
      // two must survive.
      close.window.windowID = newest;
      SDL_PushEvent(&close);
      // The timer can be armed again here because its earlier wait has completed: this code is
      // that wait's handler, so nothing is cancelled.
      closer.expires_after(std::chrono::milliseconds(30));
      closer.async_wait([&](boost::system::error_code) {
        EXPECT_FALSE(app.isOpen("main#3"));
        EXPECT_TRUE(app.isOpen("main"));
        EXPECT_TRUE(app.isOpen("main#2"));
        // With the last two windows closed the loop ends; without this run() would not return.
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
  // This vector has no lock, so the presenter has to be called on the loop's thread, even though
  // the redraw is asked for from another one.
  std::vector<std::array<int, 4>> drawn;
  std::thread producer;
  boost::asio::steady_timer closer(io);
  boost::asio::post(io, [&] {
    // The window switches from its surface to a renderer for the video.
    app.setVideoPresenter("stream", [&](void* renderer, int x, int y, int w, int h) {
      EXPECT_NE(renderer, nullptr);
      drawn.push_back({x, y, w, h});
    });
    // The request comes from a second thread while the loop runs. The thread object is declared
    // outside the handler so that it can be joined after run(); destroying it unjoined would end
    // the process.
    producer = std::thread([&] { app.requestVideoRedraw("stream"); });
    closer.expires_after(std::chrono::milliseconds(100));
    closer.async_wait([&](boost::system::error_code) { app.closeWindow("stream"); });
  });
  EXPECT_EQ(app.run(), 0);
  producer.join();
  ASSERT_FALSE(drawn.empty());
  // The picture is centred in the 320 x 200 window: x is (320 - 160) / 2 = 80 and y is (200 - 100)
  // / 2 = 50. Only the last rectangle is compared, because the number of redraws is not fixed.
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
  // poll runs what is ready and returns without waiting. This one clears work queued while the
  // host was set up, and the one after the posts delivers them. The count stays at 1 because the
  // publisher was made for one name and the second post carries another.
  main.poll();
  center.post("quarroCheckoutReturned");
  center.post("other");
  main.poll();
  EXPECT_EQ(reloads, 1);
}

// The flag starts out true, so the typed text reaches the field without a click. This shows the
// binding working from the program towards the view; the mouse press at the end shows it working
// back.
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
  // The corner lies outside the field, which is 200 wide in a window of 300. Pressing there takes
  // the focus away, and the host writes false through the binding.
  h->moveMouse({1, 1});
  h->handle(MouseDown{{1, 1}});
  EXPECT_FALSE(focused);
}

// Helpers that push window events the way the window system sends them.
void pushWindowEvent(Uint32 windowId, SDL_WindowEventID event) {
  // SDL copies the event into its queue, so this local may go at once. Nothing is handled until
  // the loop next reads the queue, which is why callers wait on a timer before they check the
  // result.
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = Uint8(event);
  ev.window.windowID = windowId;
  SDL_PushEvent(&ev);
}

// SDL hands out window ids in rising order and returns null for an id not in use, so the last hit
// of the scan is the window created last. The result is 0 if there is no window.
Uint32 newestWindow() {
  Uint32 newest = 0;
  for (Uint32 id = 1; id < 10000; ++id)
    if (SDL_GetWindowFromID(id)) newest = id;
  return newest;
}

TEST_F(ApplicationHost, CodeWindowsRunTheirCloseActionOnlyForTheUser) {
  int userCloses = 0;
  // Filled from the environment whenever the content is built, so that the control seen by the
  // views can be compared with the one openWindow returns.
  std::shared_ptr<WindowControl> fromView;
  // Makes a fresh scene for each opening, always with the id stream. The test needs this to show
  // that a control belongs to one window and not to the id. The closures capture locals of the
  // test by reference, which is sound because the loop ends before those locals go.
  auto streamScene = [&] {
    return WindowScene{.id = "stream",
                       .title = "Quarro",
                       .defaultSize = {640, 360},
                       .openAtLaunch = false,
                       .content =
                           [&] {
                             return Component([&](BuildContext& ctx) {
                               fromView = ctx.environment().window;
                               auto window = ctx.environment().window;
                               // The button captures its own copy of the pointer and not ctx,
                               // which is only a reference handed to the build. The control
                               // therefore stays valid for as long as the button's action exists.
                               return Button("Close", [window] { window->close(); });
                             });
                           },
                       .background = Color::black(),
                       .fullScreenCapable = false,
                       .onUserClose = [&] { ++userCloses; }};
  };
  app.addWindow(WindowScene{.id = "main", .content = [] { return Text("main"); }});
  std::shared_ptr<WindowControl> first, second, third;
  boost::asio::steady_timer step(io);
  boost::asio::post(io, [&] {
    auto bounds = app.usableDisplayBounds();
    ASSERT_TRUE(bounds);
    EXPECT_GT(bounds->width, 0);
    first = app.openWindow(streamScene());
    ASSERT_TRUE(first);
    // fromView is set only while the content is built, so the host has to update before the
    // pointer is checked.
    app.host("stream")->update();
    // The views reach the same window the code holds.
    ASSERT_TRUE(fromView);
    EXPECT_TRUE(fromView->isOpen());
    EXPECT_EQ(first->contentSize(), (Size{640, 360}));
    EXPECT_EQ(first->usableDisplayBounds(), bounds);
    first->setContentSize({320, 180});
    EXPECT_EQ(app.host("stream")->size(), (Size{320, 180}));
    // Not full-screen capable: the request is ignored; the main window goes full screen and back.
    first->setFullScreen(true);
    EXPECT_FALSE(first->isFullScreen());
    for (bool on : {true, false}) {
      app.setFullScreen("main", on);
      EXPECT_EQ(app.isFullScreen("main"), on);
    }
    // The user closes it: the action runs once.
    pushWindowEvent(newestWindow(), SDL_WINDOWEVENT_CLOSE);
    step.expires_after(std::chrono::milliseconds(30));
    step.async_wait([&](boost::system::error_code) {
      EXPECT_EQ(userCloses, 1);
      EXPECT_FALSE(first->isOpen());
      // Code closes the next one, and a button closes the third from inside: no close action.
      second = app.openWindow(streamScene());
      second->close();
      EXPECT_FALSE(app.isOpen("stream"));
      third = app.openWindow(streamScene());
      // The action closes the window whose host is still handling this click, so that host has to
      // last until click returns.
      EXPECT_TRUE(app.host("stream")->click(Query::text("Close")));
      EXPECT_FALSE(third->isOpen());
      // Controls of a window that closed act on nothing, not on a later window of the same id.
      auto fourth = app.openWindow(streamScene());
      first->setTitle("stale");
      first->close();
      EXPECT_TRUE(fourth->isOpen());
      EXPECT_EQ(userCloses, 1);
      app.closeWindow("stream");
      app.closeWindow("main");
    });
  });
  EXPECT_EQ(app.run(), 0);
  // Looked at again after the loop, because closing the fourth window by its id must not count as
  // the user's doing either.
  EXPECT_EQ(userCloses, 1);
}

TEST_F(ApplicationHost, ScenePhaseFollowsFocusAndMinimising) {
  // Starts as background so that the first check, which expects active, can pass only if the view
  // has really written the value.
  ScenePhase shown = ScenePhase::background;
  app.addWindow(WindowScene{.id = "main", .content = [&] {
                              return EnvironmentReader([&](const Environment& env) {
                                shown = env.scenePhase;
                                return Text("page");
                              });
                            }});
  struct Case {
    SDL_WindowEventID event;
    ScenePhase phase;
  };
  // Restoring gives inactive and not active: the keyboard was lost while the window was minimised,
  // and only the focus event after it brings the window back to active.
  std::vector<Case> cases{{SDL_WINDOWEVENT_FOCUS_GAINED, ScenePhase::active},
                          {SDL_WINDOWEVENT_FOCUS_LOST, ScenePhase::inactive},
                          {SDL_WINDOWEVENT_FOCUS_GAINED, ScenePhase::active},
                          {SDL_WINDOWEVENT_MINIMIZED, ScenePhase::background},
                          // Losing the keyboard while minimised keeps it in the background.
                          {SDL_WINDOWEVENT_FOCUS_LOST, ScenePhase::background},
                          {SDL_WINDOWEVENT_RESTORED, ScenePhase::inactive},
                          {SDL_WINDOWEVENT_FOCUS_GAINED, ScenePhase::active}};
  std::size_t next = 0;
  boost::asio::steady_timer step(io);
  // Each call first checks what the previous event did, then pushes the next one and arms the
  // timer to call itself again. With next at 0 it checks nothing, pushes cases[0] and leaves next
  // at 1; the following call checks cases[0]. With next at 7 it checks the last case and closes
  // the window. It is a std::function in the test body because it names itself and has to outlive
  // the handler that starts it.
  std::function<void()> run = [&] {
    if (next > 0) {
      auto& c = cases[next - 1];
      // The phase reaches the variable only through a build of the view, so the host updates
      // before the comparison.
      app.host("main")->update();
      EXPECT_EQ(shown, c.phase) << "after event " << int(c.event);
    }
    if (next == cases.size()) return app.closeWindow("main");
    pushWindowEvent(newestWindow(), cases[next++].event);
    step.expires_after(std::chrono::milliseconds(20));
    step.async_wait([&](boost::system::error_code) { run(); });
  };
  boost::asio::post(io, [&] {
    app.host("main")->update();
    EXPECT_EQ(shown, ScenePhase::active);  // a new window comes up in front
    run();
  });
  app.run();
  // Proves that the chain went through the whole list and did not stop early with the remaining
  // cases untested.
  EXPECT_EQ(next, cases.size());
}

TEST_F(ApplicationHost, LastWindowClosingQuitsAfterAsking) {
  std::vector<std::string> steps;
  std::function<void()> proceed;
  // Answering later keeps the loop running with no window open. The function passed in is stored,
  // and the quit goes ahead only once it is called.
  app.onShouldQuit([&](std::function<void()> p) {
    steps.push_back("asked");
    proceed = std::move(p);
    return QuitReply::later;
  });
  app.onWillQuit([&] { steps.push_back("will quit"); });
  app.addWindow(WindowScene{.id = "main", .content = [] { return Text("main"); }});
  boost::asio::steady_timer step(io);
  boost::asio::post(io, [&] {
    app.closeWindow("main");
    step.expires_after(std::chrono::milliseconds(30));
    step.async_wait([&](boost::system::error_code) {
      // After 30 ms the question has been asked once and nothing more has happened: onWillQuit
      // must wait for the answer.
      EXPECT_EQ(steps, (std::vector<std::string>{"asked"}));
      // The answer may come from another thread.
      std::thread([p = proceed] { p(); }).join();
    });
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"asked", "will quit"}));
}

// Presses the key with left Ctrl held, addressed to one window. The id matters for Ctrl+W, which
// has to know which window to close.
void pushKey(Uint32 windowId, SDL_Keycode key) {
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.windowID = windowId;
  ev.key.keysym.sym = key;
  ev.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&ev);
}

// Two shortcuts are chained: Ctrl+W closes the second window, and that window's close action
// presses Ctrl+Q in the first. The recorded steps therefore show the order as well as the fact of
// each event.
TEST_F(ApplicationHost, CtrlWClosesItsWindowAsTheUserDoesAndCtrlQQuitsThroughTheQuitFlow) {
  std::vector<std::string> steps;
  Uint32 mainWindow = 0;
  app.onShouldQuit([&](std::function<void()>) {
    // Records whether main is still open when the question comes, since Ctrl+Q has to ask before
    // it closes windows. The reply is now, so the function passed in is not needed.
    steps.push_back(app.isOpen("main") ? "asked with main open" : "asked");
    return QuitReply::now;
  });
  app.onWillQuit([&] { steps.push_back("will quit"); });
  app.addWindow(WindowScene{.id = "main", .content = [] { return Text("main"); }});
  boost::asio::post(io, [&] {
    // Taken before the second window opens; afterwards newestWindow() would return that one
    // instead.
    mainWindow = newestWindow();
    app.openWindow(WindowScene{.id = "other",
                               .content = [] { return Text("other"); },
                               .onUserClose =
                                   [&] {
                                     steps.push_back("other closed by the user");
                                     pushKey(mainWindow, SDLK_q);
                                   }});
    pushKey(newestWindow(), SDLK_w);
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"other closed by the user", "asked with main open", "will quit"}));
  EXPECT_FALSE(app.isOpen("other"));
}

// Kept off the fixture because each signal needs an executor and an application of its own, while
// the fixture makes one pair per test. The driver and the leak setting are therefore set up here
// again.
TEST(ApplicationSignals, TerminationSignalsQuitThroughTheQuitFlow) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler windowSystemAllocations;
#endif
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    platform::dispatch::MainExecutor main;
    Application app(main);
    std::vector<std::string> steps;
    app.onTerminationSignal([&](int s) { steps.push_back("signal " + std::to_string(s)); });
    app.onShouldQuit([&](std::function<void()>) {
      steps.push_back("asked");
      return QuitReply::now;
    });
    app.onWillQuit([&] { steps.push_back("will quit"); });
    app.addWindow(WindowScene{.id = "main", .content = [] { return Text("main"); }});
    // Posted so that the signal arrives while the loop is running. The default action of these
    // three signals is to end the process, so the test gets past this point only if the
    // application handles them. No window is closed by hand: the quit alone ends the loop.
    boost::asio::post(main.context(), [signal] { ::kill(::getpid(), signal); });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"signal " + std::to_string(signal), "asked", "will quit"}));
  }
}

TEST_F(ApplicationHost, HandedOffLinksReachTheWindow) {
  std::vector<std::string> links;
  app.addWindow(WindowScene{.id = "main", .openAtLaunch = false, .content = [&] {
                              return Text("page").onOpenURL(
                                  [&](const std::string& url) { links.push_back(url); });
                            }});
  // The process id in the name keeps test runs at the same time from sharing a socket. The
  // directory is not made here, yet receiving is expected to succeed.
  auto dir = std::filesystem::temp_directory_path() / ("quarro-app-handoff-" + std::to_string(::getpid()));
  auto sock = dir / "url.sock";
  ASSERT_TRUE(app.receiveHandedOffLinks(sock));
  std::thread sender;
  boost::asio::steady_timer step(io);
  boost::asio::post(io, [&] {
    // No window yet: the link opens one of the first scene.
    app.handOff("app.quarro://checkout?session=1");
    EXPECT_TRUE(app.isOpen("main"));
    // A link with another scheme is dropped, which shows in the final list: it holds two links and
    // not three.
    app.handOff("https://example.invalid/not-ours");
    // Sent from a second thread so that the loop stays free to take the link from the socket while
    // the sender is still at work.
    sender = std::thread(
        [&] { EXPECT_TRUE(UrlSchemeHandoff::sendToRunningInstance("app.quarro://checkout", sock)); });
    step.expires_after(std::chrono::milliseconds(100));
    step.async_wait([&](boost::system::error_code) { app.closeWindow("main"); });
  });
  app.run();
  sender.join();
  // The order is fixed: the first link is handed off directly, before the sending thread has even
  // started.
  EXPECT_EQ(links, (std::vector<std::string>{"app.quarro://checkout?session=1", "app.quarro://checkout"}));
  std::filesystem::remove_all(dir);
}

TEST_F(ApplicationHost, SeamsReachEveryWindowAndTheSystemClipboardCountsChanges) {
  auto opener = std::make_shared<RecordingDesktopOpener>();
  auto clipboard = std::make_shared<MemoryClipboard>();
  // Both replacements are set before the window opens, and the clipboard is then looked for in
  // that window's environment.
  app.setDesktopOpener(opener);
  app.setClipboard(clipboard);
  std::shared_ptr<Clipboard> seen;
  app.addWindow(WindowScene{.id = "main", .openAtLaunch = false, .content = [&] {
                              return EnvironmentReader([&](const Environment& env) {
                                seen = env.clipboard;
                                return Text("page");
                              });
                            }});
  app.openWindow("main");
  app.host("main")->update();
  EXPECT_EQ(seen, clipboard);
  app.openURL("https://example.invalid/billing");
  // This link must not reach the opener: openURL sorts out links before passing them on, and the
  // recorded list holds the https one alone.
  app.openURL("file:///etc/passwd");
  EXPECT_EQ(opener->openedURLs, (std::vector<std::string>{"https://example.invalid/billing"}));

  // The desktop's clipboard: what another program writes counts as a change when it is read.
  auto system = systemClipboard();
  auto before = system->changeCount();
  system->setText("ssh studio");
  EXPECT_EQ(system->text(), "ssh studio");
  EXPECT_EQ(system->changeCount(), before + 1);
  SDL_SetClipboardText("from elsewhere");
  // Written past the clipboard object, straight through SDL, so the object can learn of it only by
  // looking when it is asked: one step for its own write, one for this.
  EXPECT_EQ(system->changeCount(), before + 2);
  EXPECT_EQ(system->text(), "from elsewhere");
  // Reading the text must not count the same outside change twice, so the number stays at two
  // above the start.
  EXPECT_EQ(system->changeCount(), before + 2);
  app.closeWindow("main");
}

}  // namespace
}  // namespace quarro::platform::ui
