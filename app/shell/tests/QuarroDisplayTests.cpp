// The real Quarro on an X server of its own (Xvfb) against every fake on loopback: it opens on the sign-in
// screen, "Sign in" goes through the browser stand-in, the main window comes up on the workspace page, and
// the sidebar's switcher puts another workspace on screen, as screenshots of the screen show
// (build/.../showcase/shell-quarro-xvfb.png, the last one). scripts/try-with-fakes does the same with fakes
// of its own and cleans up after the app. Skipped without Xvfb or xdotool (scripts/install-deps).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "quarro/platform/process/Process.hpp"
#include "quarro/platform/process/Run.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/testing/DemoServices.hpp"
#include "quarro/testing/TempDir.hpp"
#include "quarro/testing/XvfbDisplay.hpp"

#include "design/Palette.hpp"
#include "shell/Sidebar.hpp"
#include "shell/SignInScreen.hpp"
#include "shell/tests/QuarroWindow.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
namespace process = platform::process;
namespace ui = platform::ui;

using namespace display_testing;

bool requested(quarro::testing::DemoServices& services, const std::string& path) {
  for (auto& r : services.orchestrator().requests())
    if (r.method == "GET" && r.path == path) return true;
  return false;
}

TEST(QuarroDisplay, SignsInShowsTheWorkspacePageAndSwitchesWorkspace) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
  quarro::testing::TempDir dir("quarro-display");
  testing::XvfbDisplay xvfb;
  if (auto failure = xvfb.start(screenWidth, screenHeight)) FAIL() << *failure;
  quarro::testing::DemoServices services(dir.path() / "fakes");
  services.start();

  auto env = appEnvironment(dir.path(), services.environment(), xvfb.display());
  process::LaunchOptions launch{.program = std::string(QUARRO_BINARY_DIR) + "/bin/Quarro"};
  launch.setEnvironment = env;
  launch.removeEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QUARRO_CRASH_ENDPOINT",
                              "QUARRO_UPDATE_FEED"};
  launch.standardInput = process::Stdio::null;
  launch.standardOutput = process::Stdio::null;
  launch.standardError = process::Stdio::inherit;
  AppRun run{.home = dir.path()};
  auto quarro = process::Process::start(launch);
  ASSERT_TRUE(quarro) << quarro.error().message;
  run.app = std::move(*quarro);

  QuarroWindow window(xvfb);
  ASSERT_TRUE(window.find()) << "no window titled Quarro";
  ASSERT_TRUE(window.signIn()) << "the sign-in screen did not show; see " << window.shotPath;
  ASSERT_TRUE(waitFor(
      [&] {
        services.learnTokens();
        return services.signIn().tokenRequests("authorization_code") == 1;
      },
      30s))
      << "the browser stand-in did not complete the sign-in";

  // The workspace page reads the list and the running workspace, and shows beside the sidebar.
  ASSERT_TRUE(waitFor([&] { return requested(services, "/v1/workstations"); }, 30s))
      << "the main window did not load the workspaces";
  EXPECT_TRUE(waitFor([&] { return requested(services, "/v1/workstations/ws-render"); }, 30s))
      << "the workspace page did not read the running workspace";
  EXPECT_TRUE(window.waitToSee([&](const ui::Bitmap& s) { return window.showsWorkspacePage(s); }))
      << "the sidebar beside the workspace page did not show; see " << window.shotPath;
  ASSERT_TRUE(window.shot);
  EXPECT_EQ(window.shot->width, screenWidth);

  // The switch row names the running workspace with a green dot; its switcher offers the paused one, whose
  // amber dot is where to click, and choosing it puts that workspace on screen.
  auto& palette = QuarroWindow::palette();
  Geometry switchRow{16, 84, int(Sidebar::width) - 32, 48};
  ASSERT_TRUE(window.waitToSee([&](const ui::Bitmap& s) {
    return window.colour(s, switchRow, palette.success) >= 20;
  })) << "no switch row with the running workspace's dot; see "
      << window.shotPath;
  ASSERT_TRUE(window.click(120, 108));
  std::optional<std::pair<int, int>> quietDot;
  ASSERT_TRUE(window.waitToSee(
      [&](const ui::Bitmap& s) {
        for (int y = 132; y < 532; ++y)
          for (int x = 0; x < 300; ++x)
            if (window.colour(s, {x, y, 1, 1}, palette.warning) > 0) {
              quietDot = {x, y};
              return true;
            }
        return false;
      },
      10s))
      << "the switcher did not list the paused workspace; see " << window.shotPath;
  ASSERT_TRUE(window.click(quietDot->first + 60, quietDot->second + 4));
  EXPECT_TRUE(window.waitToSee([&](const ui::Bitmap& s) {
    return window.colour(s, switchRow, palette.warning) >= 20 &&
           window.colour(s, switchRow, palette.success) == 0;
  })) << "choosing the paused workspace did not put it on screen; see "
      << window.shotPath;
}

// An app left alone on the sign-in screen: it has made the client's identity without any Connect, and a
// SIGTERM wakes its idle loop and ends it with status 0. With crash reporting on, that end asked by the
// system leaves a report of its kind.
TEST(QuarroDisplay, AnIdleAppMakesItsIdentityAndEndsOnSigterm) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
  quarro::testing::TempDir dir("quarro-idle");
  testing::XvfbDisplay xvfb;
  if (auto failure = xvfb.start(screenWidth, screenHeight)) FAIL() << *failure;
  for (auto sub : {"home", "config", "data", "cache", "run"})
    std::filesystem::create_directories(dir.path() / sub);
  ::chmod((dir.path() / "run").c_str(), 0700);
  auto reports = dir.path() / "data" / "quarro" / "crash-reports";

  for (bool reporting : {false, true}) {
    SCOPED_TRACE(reporting ? "reporting on" : "reporting off");
    process::LaunchOptions launch{.program = std::string(QUARRO_BINARY_DIR) + "/bin/Quarro"};
    launch.setEnvironment = {{"HOME", (dir.path() / "home").string()},
                             {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                             {"XDG_DATA_HOME", (dir.path() / "data").string()},
                             {"XDG_CACHE_HOME", (dir.path() / "cache").string()},
                             {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                             {"DISPLAY", xvfb.display()},
                             {"SDL_VIDEODRIVER", "x11"},
                             {"QUARRO_UNDER_TEST", "1"}};
    launch.removeEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QUARRO_UPDATE_FEED",
                                "QUARRO_CRASH_ENDPOINT"};
    // Towards a port nothing listens on: the report stays on disk. Off, nothing wakes the loop but the
    // signal (the hang watch looks every second while reporting is on).
    if (reporting) launch.setEnvironment["QUARRO_CRASH_ENDPOINT"] = "http://127.0.0.1:1/crash";
    launch.standardInput = process::Stdio::null;
    launch.standardOutput = process::Stdio::null;
    launch.standardError = process::Stdio::inherit;
    AppRun run{.home = dir.path()};
    auto quarro = process::Process::start(launch);
    ASSERT_TRUE(quarro) << quarro.error().message;
    run.app = std::move(*quarro);

    QuarroWindow window(xvfb);
    ASSERT_TRUE(window.find()) << "no window titled Quarro";
    ASSERT_TRUE(window.waitToSee([&](const ui::Bitmap& s) { return window.showsSignIn(s); }))
        << "the sign-in screen did not show; see " << window.shotPath;
    auto keychain = dir.path() / "data" / "quarro" / "keychain.json";
    EXPECT_TRUE(waitFor(
        [&] {
          std::ifstream in(keychain);
          std::string text{std::istreambuf_iterator<char>(in), {}};
          return text.find("app.quarro.host-identity") != std::string::npos;
        },
        // The key is made at low priority: a machine busy with other work gives it its turn late.
        120s))
        << "start-up did not make the client identity";

    ASSERT_TRUE(run.app->signal(SIGTERM));
    EXPECT_TRUE(waitFor([&] { return !run.app->isRunning(); }, 30s)) << "SIGTERM did not end the idle app";
    auto status = run.app->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << "ended by signal " << status->number;
    std::vector<std::string> written;
    std::error_code error;
    for (auto& e : std::filesystem::directory_iterator(reports, error)) {
      std::ifstream in(e.path());
      written.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!reporting) {
      EXPECT_TRUE(written.empty());
      continue;
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_NE(written[0].find(R"("kind":"termination")"), std::string::npos) << written[0];
    EXPECT_NE(written[0].find(R"("signal":"SIGTERM")"), std::string::npos) << written[0];
  }
}

TEST(QuarroDisplay, TheTryScriptSignsInAgainstItsFakesAndCleansUpAfterTheApp) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
  quarro::testing::TempDir dir("quarro-try-test");
  testing::XvfbDisplay xvfb;
  if (auto failure = xvfb.start(screenWidth, screenHeight)) FAIL() << *failure;
  process::LaunchOptions launch{.program = "bash",
                                .arguments = {QUARRO_SOURCE_DIR "/scripts/try-with-fakes",
                                              std::filesystem::path(QUARRO_BINARY_DIR).filename().string()}};
  launch.setEnvironment = {{"DISPLAY", xvfb.display()},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"TMPDIR", dir.path().string()},
                           {"QUARRO_UNDER_TEST", "1"}};
  launch.removeEnvironment = {"WAYLAND_DISPLAY", "QUARRO_CRASH_ENDPOINT", "QUARRO_UPDATE_FEED"};
  launch.standardInput = process::Stdio::null;
  launch.standardOutput = process::Stdio::null;
  launch.standardError = process::Stdio::inherit;
  AppRun run{.home = dir.path()};
  auto script = process::Process::start(launch);
  ASSERT_TRUE(script) << script.error().message;
  run.app = std::move(*script);

  QuarroWindow window(xvfb);
  ASSERT_TRUE(window.find()) << "the script opened no window titled Quarro";
  ASSERT_TRUE(window.signIn()) << "the sign-in screen did not show; see " << window.shotPath;
  EXPECT_TRUE(window.waitToSee([&](const ui::Bitmap& s) { return window.showsWorkspacePage(s); }))
      << "the sidebar beside the workspace page did not show; see " << window.shotPath;

  // Quitting the app ends the script, which stops its fakes and leaves nothing behind.
  std::optional<pid_t> app;
  for (auto pid : childrenOf(run.app->pid()))
    if (commandName(pid) == "Quarro") app = pid;
  ASSERT_TRUE(app);
  ::kill(*app, SIGTERM);
  EXPECT_TRUE(waitFor([&] { return !run.app->isRunning(); }, 30s)) << "the script did not end with the app";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the script left its folder behind";
}

}  // namespace
}  // namespace quarro::app
