// The real Quarro's window on an X server of its own, looked at in the server's screen and clicked with
// xdotool; the display tests and the scale bench run the app this way. Needs Xvfb and xdotool
// (scripts/install-deps).
#pragma once

#include <cairo.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quarro/platform/process/Process.hpp"
#include "quarro/platform/process/Run.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/testing/XvfbDisplay.hpp"

#include "design/Palette.hpp"
#include "shell/Sidebar.hpp"
#include "shell/SignInScreen.hpp"

namespace quarro::app::display_testing {

using namespace std::chrono_literals;
namespace process = platform::process;
namespace ui = platform::ui;

// A home of its own for the app run against the demo fakes under `dir`, and the browser stand-in first on
// PATH as xdg-open: the environment to start Quarro with on `display`.
inline std::map<std::string, std::string> appEnvironment(const std::filesystem::path& dir,
                                                         std::map<std::string, std::string> env,
                                                         const std::string& display) {
  for (auto sub : {"home", "config", "data", "cache", "run", "bin"})
    std::filesystem::create_directories(dir / sub);
  ::chmod((dir / "run").c_str(), 0700);
  auto socket = dir / "run" / "quarro" / "url-handoff.sock";
  std::ofstream(dir / "bin" / "xdg-open")
      << "#!/bin/sh\nexec '" << QUARRO_BINARY_DIR << "/bin/quarro_fake_browser' '" << env["SSL_CERT_FILE"]
      << "' '" << socket.string() << "' \"$1\"\n";
  ::chmod((dir / "bin" / "xdg-open").c_str(), 0755);
  env["HOME"] = (dir / "home").string();
  env["XDG_CONFIG_HOME"] = (dir / "config").string();
  env["XDG_DATA_HOME"] = (dir / "data").string();
  env["XDG_CACHE_HOME"] = (dir / "cache").string();
  env["XDG_RUNTIME_DIR"] = (dir / "run").string();
  env["PATH"] = (dir / "bin").string() + ":/usr/local/bin:/usr/bin:/bin";
  env["DISPLAY"] = display;
  env["SDL_VIDEODRIVER"] = "x11";
  env["QUARRO_UNDER_TEST"] = "1";
  return env;
}

inline constexpr int screenWidth = 1600, screenHeight = 1000;

inline bool onPath(const std::string& name) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  for (std::string dir; std::getline(path, dir, ':');)
    if (::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs xdotool on the display; its standard output, or nothing when it failed.
inline std::optional<std::string> xdotool(const std::string& display, std::vector<std::string> arguments) {
  process::LaunchOptions options{.program = "xdotool", .arguments = std::move(arguments)};
  options.setEnvironment["DISPLAY"] = display;
  auto ran = process::run(options);
  if (!ran || !ran->status.success()) return std::nullopt;
  return ran->standardOutput;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

inline std::optional<Geometry> windowGeometry(const std::string& display, const std::string& window) {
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

inline std::shared_ptr<ui::Bitmap> screenshot(quarro::testing::XvfbDisplay& xvfb) {
  auto screen = xvfb.screen();
  if (!screen) return nullptr;
  auto shot = std::make_shared<ui::Bitmap>();
  shot->width = screen->width;
  shot->height = screen->height;
  shot->pixels = std::move(screen->pixels);
  for (auto& p : shot->pixels) p |= 0xFF000000;
  return shot;
}

// A screenshot as a PNG, for a person to look at when a test fails.
inline void writePng(const ui::Bitmap& shot, const std::filesystem::path& png) {
  auto* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(shot.pixels.data())), CAIRO_FORMAT_RGB24,
      shot.width, shot.height, shot.width * 4);
  cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
}

// How many pixels of the rectangle have exactly this colour.
inline int countColour(const ui::Bitmap& shot, const Geometry& area, ui::Rgba colour) {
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
inline void unmountBelow(const std::filesystem::path& folder) {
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

// The children of a process, from /proc.
inline std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> out;
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

inline std::string commandName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Ends the app (or the script and what it started) and what it left mounted, however the test ends.
struct AppRun {
  std::filesystem::path home;
  std::optional<process::Process> app;
  ~AppRun() {
    if (app && app->isRunning())
      for (auto pid : childrenOf(app->pid())) ::kill(pid, SIGTERM);
    if (app) (void)app->terminate(10s);
    unmountBelow(home);
  }
};

template <class Ready>
inline bool waitFor(Ready ready, std::chrono::seconds limit,
                    std::chrono::milliseconds between = std::chrono::milliseconds(100)) {
  auto giveUp = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (ready()) return true;
    std::this_thread::sleep_for(between);
  }
  return ready();
}

// The app's window on the test's screen, looked at through screenshots and clicked with xdotool.
class QuarroWindow {
 public:
  explicit QuarroWindow(quarro::testing::XvfbDisplay& xvfb) : xvfb_(xvfb), display_(xvfb.display()) {
    std::filesystem::create_directories(shotPath.parent_path());
  }

  // The last screenshot taken, written when a wait for something on screen gave up.
  const std::filesystem::path shotPath =
      std::filesystem::path(QUARRO_BINARY_DIR) / "showcase" / "shell-quarro-xvfb.png";
  std::shared_ptr<ui::Bitmap> shot;
  Geometry area;

  // Waits for the window titled Quarro and learns where it stands.
  bool find() {
    if (!waitFor(
            [&] {
              auto found = xdotool(display_, {"search", "--name", "^Quarro$"});
              if (!found || found->empty()) return false;
              window_ = found->substr(0, found->find('\n'));
              signInButton_.reset();
              return true;
            },
            30s))
      return false;
    return waitFor(
        [&] {
          auto g = windowGeometry(display_, window_);
          if (g) area = *g;
          return g && g->width > 0;
        },
        10s);
  }
  bool click(int x, int y) {
    return xdotool(display_,
                   {"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"})
        .has_value();
  }
  // Looks at the screen until `seen` holds for it: every few milliseconds, since a look costs a copy of the
  // screen's memory.
  bool waitToSee(const std::function<bool(const ui::Bitmap&)>& seen, std::chrono::seconds limit = 30s) {
    bool saw = waitFor(
        [&] {
          shot = screenshot(xvfb_);
          return shot && seen(*shot);
        },
        limit, 5ms);
    if (!saw && shot) writePng(*shot, shotPath);
    return saw;
  }
  // Pixels of the palette colour (in either appearance) in a rectangle of the window.
  int colour(const ui::Bitmap& s, Geometry inWindow, ui::Color c) const {
    inWindow.x += area.x;
    inWindow.y += area.y;
    return countColour(s, inWindow, c.resolve(ui::Appearance::light)) +
           countColour(s, inWindow, c.resolve(ui::Appearance::dark));
  }

  // "Sign in" where the sign-in screen lays it out in a window of this size (laid out once: a look at the
  // screen must cost less than a frame).
  Geometry signInButton() const {
    if (signInButton_) return *signInButton_;
    ui::HeadlessHost layout([] { return ui::View(SignInScreen{.siteRoot = "https://quarro.example"}); },
                            {double(area.width), double(area.height)});
    signInButton_ = Geometry{};
    for (auto& n : layout->findAll(ui::Query::label("Sign in")))
      if (n.role == "button")
        signInButton_ = Geometry{int(n.frame.x), int(n.frame.y), int(n.frame.width), int(n.frame.height)};
    return *signInButton_;
  }
  bool showsSignIn(const ui::Bitmap& s) const {
    auto button = signInButton();
    return button.width > 0 && colour(s, button, palette().primary) > button.width * button.height / 3;
  }
  // Waits for the sign-in screen and presses "Sign in".
  bool signIn() {
    if (!waitToSee([&](const ui::Bitmap& s) { return showsSignIn(s); })) return false;
    auto button = signInButton();
    return click(button.x + button.width / 2, button.y + button.height / 2);
  }
  // The sidebar, and a page title beside it, where the sign-in screen was.
  bool showsWorkspacePage(const ui::Bitmap& s) const {
    Geometry sidebar{2, 200, 200, 300}, title{260, 20, 500, 50};
    return colour(s, sidebar, palette().neutral) > sidebar.width * sidebar.height / 2 &&
           colour(s, title, palette().content) > 100 && !showsSignIn(s);
  }

  static const Palette& palette() { return Palette::standard(); }

 private:
  quarro::testing::XvfbDisplay& xvfb_;
  std::string display_;
  std::string window_;
  mutable std::optional<Geometry> signInButton_;
};

}  // namespace quarro::app::display_testing
