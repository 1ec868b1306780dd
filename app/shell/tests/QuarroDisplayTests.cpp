// The real Quarro on an X server of its own (Xvfb) against every fake on loopback: it opens on the sign-in
// screen, "Sign in" goes through the browser stand-in, the main window comes up on the workspace page, and
// the sidebar's switcher puts another workspace on screen, as screenshots of the screen show
// (build/.../showcase/shell-quarro-xvfb.png, the last one). Skipped without Xvfb,
// xdotool or ffmpeg (scripts/install-deps).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <quarro/platform/process/Process.hpp>
#include <quarro/platform/process/Run.hpp>
#include <quarro/platform/ui/Bitmap.hpp>
#include <quarro/platform/ui/HeadlessHost.hpp>
#include <quarro/testing/DemoServices.hpp>
#include <quarro/testing/TempDir.hpp>

#include "design/Palette.hpp"
#include "shell/Sidebar.hpp"
#include "shell/SignInScreen.hpp"
#include "streaming/tests/XvfbDisplay.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
namespace process = platform::process;
namespace ui = platform::ui;

constexpr int screenWidth = 1600, screenHeight = 1000;

bool onPath(const std::string& name) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  for (std::string dir; std::getline(path, dir, ':');)
    if (::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs xdotool on the display; its standard output, or nothing when it failed.
std::optional<std::string> xdotool(const std::string& display, std::vector<std::string> arguments) {
  process::LaunchOptions options{.program = "xdotool", .arguments = std::move(arguments)};
  options.setEnvironment["DISPLAY"] = display;
  auto ran = process::run(options);
  if (!ran || !ran->status.success()) return std::nullopt;
  return ran->standardOutput;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Geometry> windowGeometry(const std::string& display, const std::string& window) {
  auto text = xdotool(display, {"getwindowgeometry", "--shell", window});
  if (!text) return std::nullopt;
  Geometry g;
  std::stringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto key = line.substr(0, eq);
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

std::shared_ptr<ui::Bitmap> screenshot(const std::string& display, const std::filesystem::path& png) {
  std::filesystem::remove(png);
  process::LaunchOptions grab{
      .program = "ffmpeg",
      .arguments = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "x11grab", "-video_size",
                    std::to_string(screenWidth) + "x" + std::to_string(screenHeight), "-i", display,
                    "-frames:v", "1", png.string()}};
  auto ran = process::run(grab);
  if (!ran || !ran->status.success()) return nullptr;
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto decoded = ui::Bitmap::fromPng(bytes);
  return decoded ? *decoded : nullptr;
}

// How many pixels of the rectangle have exactly this colour.
int countColour(const ui::Bitmap& shot, const Geometry& area, ui::Rgba colour) {
  auto byte = [](double v) { return std::uint32_t(std::lround(v * 255)); };
  std::uint32_t want = byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
  int count = 0;
  for (int y = std::max(0, area.y); y < std::min(shot.height, area.y + area.height); ++y)
    for (int x = std::max(0, area.x); x < std::min(shot.width, area.x + area.width); ++x)
      if ((shot.pixels[std::size_t(y) * shot.width + std::size_t(x)] & 0xFFFFFF) == want) ++count;
  return count;
}

// The shared folder of a running workspace is mounted by a file-provider host that outlives the app; what
// the test's app mounted under its home is unmounted, which ends that host.
void unmountBelow(const std::filesystem::path& folder) {
  std::ifstream mounts("/proc/mounts");
  for (std::string line; std::getline(mounts, line);) {
    std::stringstream fields(line);
    std::string device, escaped;
    fields >> device >> escaped;
    std::string path;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\' && i + 3 < escaped.size()) {
        path += char(std::stoi(escaped.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        path += escaped[i];
      }
    }
    if (!path.starts_with(folder.string() + "/")) continue;
    process::LaunchOptions unmount{.program = "fusermount3", .arguments = {"-u", "-z", path}};
    (void)process::run(unmount);
  }
}

// Ends the app and what it left mounted, however the test ends.
struct AppRun {
  std::filesystem::path home;
  std::optional<process::Process> app;
  ~AppRun() {
    if (app) (void)app->terminate(5s);
    unmountBelow(home);
  }
};

template <class Ready>
bool waitFor(Ready ready, std::chrono::seconds limit) {
  auto giveUp = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (ready()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ready();
}

TEST(QuarroDisplay, SignsInShowsTheWorkspacePageAndSwitchesWorkspace) {
  for (const char* tool : {"Xvfb", "xdotool", "ffmpeg"})
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
  quarro::testing::TempDir dir("quarro-display");
  streamtest::XvfbDisplay xvfb;
  if (auto failure = xvfb.start(screenWidth, screenHeight)) FAIL() << *failure;
  quarro::testing::DemoServices services(dir.path() / "fakes");
  services.start();

  // A home of its own, and the browser stand-in first on PATH as xdg-open.
  for (auto sub : {"home", "config", "data", "cache", "run", "bin"})
    std::filesystem::create_directories(dir.path() / sub);
  ::chmod((dir.path() / "run").c_str(), 0700);
  auto env = services.environment();
  auto socket = dir.path() / "run" / "quarro" / "url-handoff.sock";
  std::ofstream(dir.path() / "bin" / "xdg-open")
      << "#!/bin/sh\nexec '" << QUARRO_BINARY_DIR << "/bin/quarro_fake_browser' '" << env["SSL_CERT_FILE"]
      << "' '" << socket.string() << "' \"$1\"\n";
  ::chmod((dir.path() / "bin" / "xdg-open").c_str(), 0755);
  env["HOME"] = (dir.path() / "home").string();
  env["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
  env["XDG_DATA_HOME"] = (dir.path() / "data").string();
  env["XDG_CACHE_HOME"] = (dir.path() / "cache").string();
  env["XDG_RUNTIME_DIR"] = (dir.path() / "run").string();
  env["PATH"] = (dir.path() / "bin").string() + ":/usr/local/bin:/usr/bin:/bin";
  env["DISPLAY"] = xvfb.display();
  env["SDL_VIDEODRIVER"] = "x11";
  env["QUARRO_UNDER_TEST"] = "1";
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

  std::string window;
  ASSERT_TRUE(waitFor(
      [&] {
        auto found = xdotool(xvfb.display(), {"search", "--name", "^Quarro$"});
        if (!found || found->empty()) return false;
        window = found->substr(0, found->find('\n'));
        return true;
      },
      30s))
      << "no window titled Quarro";
  std::optional<Geometry> area;
  ASSERT_TRUE(
      waitFor([&] { return (area = windowGeometry(xvfb.display(), window)) && area->width > 0; }, 10s));

  // Where "Sign in" stands in a window of this size, as the sign-in screen lays it out.
  ui::HeadlessHost layout([] { return ui::View(SignInScreen{.siteRoot = "https://quarro.example"}); },
                          {double(area->width), double(area->height)});
  std::optional<ui::NodeInfo> button;
  for (auto& n : layout->findAll(ui::Query::label("Sign in")))
    if (n.role == "button") button = n;
  ASSERT_TRUE(button);
  int clickX = int(button->frame.x + button->frame.width / 2),
      clickY = int(button->frame.y + button->frame.height / 2);

  // The sign-in screen is up once its button's colour shows where the layout puts it.
  auto shotPath = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase" / "shell-quarro-xvfb.png";
  std::filesystem::create_directories(shotPath.parent_path());
  Geometry buttonArea{area->x + int(button->frame.x), area->y + int(button->frame.y),
                      int(button->frame.width), int(button->frame.height)};
  auto& palette = Palette::standard();
  auto showsButton = [&](const ui::Bitmap& shot) {
    return countColour(shot, buttonArea, palette.primary.resolve(ui::Appearance::light)) +
               countColour(shot, buttonArea, palette.primary.resolve(ui::Appearance::dark)) >
           buttonArea.width * buttonArea.height / 3;
  };
  ASSERT_TRUE(waitFor(
      [&] {
        auto shot = screenshot(xvfb.display(), shotPath);
        return shot && showsButton(*shot);
      },
      30s))
      << "the sign-in screen did not show";

  ASSERT_TRUE(xdotool(xvfb.display(), {"mousemove", "--window", window, std::to_string(clickX),
                                       std::to_string(clickY), "click", "1"}));
  ASSERT_TRUE(waitFor(
      [&] {
        services.learnTokens();
        return services.signIn().tokenRequests("authorization_code") == 1;
      },
      30s))
      << "the browser stand-in did not complete the sign-in";

  // The workspace page asks for the workspace list, and the window shows the sidebar where the sign-in
  // screen was.
  auto askedForWorkspaces = [&] {
    for (auto& r : services.orchestrator().requests())
      if (r.method == "GET" && r.path == "/v1/workstations") return true;
    return false;
  };
  ASSERT_TRUE(waitFor(askedForWorkspaces, 30s)) << "the main window did not load the workspaces";
  auto readTheRunningWorkspace = [&] {
    for (auto& r : services.orchestrator().requests())
      if (r.method == "GET" && r.path == "/v1/workstations/ws-render") return true;
    return false;
  };
  EXPECT_TRUE(waitFor(readTheRunningWorkspace, 30s))
      << "the workspace page did not read the running workspace";
  Geometry sidebar{area->x + 2, area->y + 200, 200, 300};
  // Once the running workspace is on screen, its name stands as the page's title beside the sidebar.
  Geometry title{area->x + 260, area->y + 20, 500, 50};
  std::shared_ptr<ui::Bitmap> shot;
  bool shown = waitFor(
      [&] {
        shot = screenshot(xvfb.display(), shotPath);
        if (!shot) return false;
        int neutral = countColour(*shot, sidebar, palette.neutral.resolve(ui::Appearance::light)) +
                      countColour(*shot, sidebar, palette.neutral.resolve(ui::Appearance::dark));
        int text = countColour(*shot, title, palette.content.resolve(ui::Appearance::light)) +
                   countColour(*shot, title, palette.content.resolve(ui::Appearance::dark));
        return neutral > sidebar.width * sidebar.height / 2 && text > 100 && !showsButton(*shot);
      },
      30s);
  EXPECT_TRUE(shown) << "the sidebar beside the workspace page did not show; see " << shotPath;
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, screenWidth);

  // The switch row names the running workspace with a green dot; its switcher offers the paused one, whose
  // amber dot is where to click, and choosing it puts that workspace on screen.
  auto both = [&](const ui::Bitmap& s, const Geometry& g, ui::Color c) {
    return countColour(s, g, c.resolve(ui::Appearance::light)) +
           countColour(s, g, c.resolve(ui::Appearance::dark));
  };
  Geometry switchRow{area->x + 16, area->y + 84, int(Sidebar::width) - 32, 48};
  ASSERT_TRUE(waitFor(
      [&] {
        shot = screenshot(xvfb.display(), shotPath);
        return shot && both(*shot, switchRow, palette.success) >= 20;
      },
      30s))
      << "no switch row with the running workspace's dot; see " << shotPath;
  ASSERT_TRUE(xdotool(xvfb.display(), {"mousemove", "--window", window, "120", "108", "click", "1"}));
  Geometry popover{area->x, area->y + 132, 300, 400};
  std::optional<std::pair<int, int>> quietDot;
  ASSERT_TRUE(waitFor(
      [&] {
        shot = screenshot(xvfb.display(), shotPath);
        if (!shot) return false;
        auto amber = palette.warning.resolve(ui::Appearance::light);
        auto byte = [](double v) { return std::uint32_t(std::lround(v * 255)); };
        std::uint32_t want = byte(amber.r) << 16 | byte(amber.g) << 8 | byte(amber.b);
        for (int y = popover.y; y < popover.y + popover.height; ++y)
          for (int x = popover.x; x < popover.x + popover.width; ++x)
            if ((shot->pixels[std::size_t(y) * shot->width + std::size_t(x)] & 0xFFFFFF) == want) {
              quietDot = {x - area->x, y - area->y};
              return true;
            }
        return false;
      },
      10s))
      << "the switcher did not list the paused workspace; see " << shotPath;
  ASSERT_TRUE(xdotool(xvfb.display(), {"mousemove", "--window", window, std::to_string(quietDot->first + 60),
                                       std::to_string(quietDot->second + 4), "click", "1"}));
  EXPECT_TRUE(waitFor(
      [&] {
        shot = screenshot(xvfb.display(), shotPath);
        return shot && both(*shot, switchRow, palette.warning) >= 20 &&
               both(*shot, switchRow, palette.success) == 0;
      },
      30s))
      << "choosing the paused workspace did not put it on screen; see " << shotPath;
}

}  // namespace
}  // namespace quarro::app
