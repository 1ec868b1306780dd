// quarro_scale_bench: the real Quarro on an Xvfb of its own against the demo fakes with many workspaces.
// It signs in through the browser stand-in and prints, for that many workspaces: when the workspace page
// with the running workspace was first on screen (after the launch and after the sign-in's code exchange),
// when its machines were read, when the switcher showed after a click on the switch row, the requests the
// orchestrator saw and the most connections open to it at once in the first 26 s after the sign-in, and
// the app's resident memory then (and its peak). Times come from looks at the X server's screen every few
// milliseconds, each a copy of its memory, so each is late by a few milliseconds. Built, never run by CTest.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/DemoServices.hpp"
#include "quarro/testing/TempDir.hpp"

#include "quarro/testing/XvfbDisplay.hpp"
#include "shell/tests/QuarroWindow.hpp"

namespace {

using namespace quarro::app::display_testing;
using Clock = std::chrono::steady_clock;

const char* usage =
    "usage: quarro_scale_bench [--workspaces N] [--app PATH]\n"
    "  Runs the built Quarro under Xvfb against the demo fakes holding N workspaces (default 5000; the\n"
    "  two demo ones and N-2 paused ones), signs in and prints when the workspace page and the switcher\n"
    "  showed, the orchestrator's requests and most connections at once, and the app's resident memory.\n"
    "  --app runs another build of Quarro (default: the one beside this bench). Needs Xvfb and\n"
    "  xdotool.\n";

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// VmRSS or VmHWM of a process, in MB.
double memoryMb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
  return 0;
}

// Whether the machines of the workspace on screen were read: the one whose applications the page reads.
bool shownMachinesRead(quarro::testing::DemoServices& services) {
  const std::string prefix = "/v1/workspaces/";
  std::optional<std::string> shown;
  auto requests = services.orchestrator().requests();
  for (auto& r : requests)
    if (r.path.starts_with(prefix) && r.path.ends_with("/applications")) {
      shown = r.path.substr(0, r.path.size() - std::string("/applications").size());
      break;
    }
  if (!shown) return false;
  for (auto& r : requests)
    if (r.method == "GET" && r.path == *shown + "/machines") return true;
  return false;
}

// The requests by who sent them (the app or its command-line tool), method and path, each workspace id
// written as "{id}", most first.
std::vector<std::pair<std::string, std::size_t>> requestKinds(
    const std::vector<quarro::testing::RecordedRequest>& all) {
  std::map<std::string, std::size_t> counts;
  for (auto& r : all) {
    std::string path = r.path;
    for (const std::string prefix : {"/v1/workspaces/", "/v1/workstations/ws-"})
      if (path.starts_with(prefix)) {
        const auto end = path.find('/', prefix.size());
        path = prefix + "{id}" + (end == std::string::npos ? "" : path.substr(end));
      }
    const bool tool = r.header("X-Quarro-Platform") == "cli";
    ++counts[std::string(tool ? "tool " : "app ") + r.method + " " + path];
  }
  std::vector<std::pair<std::string, std::size_t>> out(counts.begin(), counts.end());
  std::ranges::sort(out, [](auto& a, auto& b) { return a.second > b.second; });
  if (out.size() > 8) out.resize(8);
  return out;
}

int run(int workspaces, const std::string& appPath) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!onPath(tool)) {
      std::fprintf(stderr, "quarro_scale_bench: %s is not installed (scripts/install-deps)\n", tool);
      return 1;
    }
  quarro::testing::TempDir dir("quarro-scale-bench");
  quarro::testing::XvfbDisplay xvfb;
  if (auto failure = xvfb.start(screenWidth, screenHeight)) {
    std::fprintf(stderr, "quarro_scale_bench: %s\n", failure->c_str());
    return 1;
  }
  quarro::testing::DemoServices services(dir.path() / "fakes");
  services.addPausedWorkspaces(std::max(0, workspaces - 2));
  services.start();

  auto env = appEnvironment(dir.path(), services.environment(), xvfb.display());
  process::LaunchOptions launch{.program = appPath};
  launch.setEnvironment = env;
  launch.removeEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QUARRO_CRASH_ENDPOINT",
                              "QUARRO_UPDATE_FEED"};
  launch.standardInput = process::Stdio::null;
  launch.standardOutput = process::Stdio::null;
  launch.standardError = process::Stdio::null;
  AppRun app{.home = dir.path()};
  const auto launched = Clock::now();
  auto quarro = process::Process::start(launch);
  if (!quarro) {
    std::fprintf(stderr, "quarro_scale_bench: %s\n", quarro.error().message.c_str());
    return 1;
  }
  app.app = std::move(*quarro);
  const pid_t pid = app.app->pid();

  QuarroWindow window(xvfb);
  if (!window.find() || !window.signIn()) {
    std::fprintf(stderr, "quarro_scale_bench: the sign-in screen did not show\n");
    return 1;
  }
  if (!waitFor(
          [&] {
            services.learnTokens();
            return services.signIn().tokenRequests("authorization_code") == 1;
          },
          30s)) {
    std::fprintf(stderr, "quarro_scale_bench: the browser stand-in did not complete the sign-in\n");
    return 1;
  }
  const auto signedIn = Clock::now();

  // The requests are copied for a look, so they are looked at every tenth of a second, not at every look
  // at the screen.
  std::optional<Clock::time_point> machinesRead;
  auto lookedAtRequests = Clock::now();
  auto lookForMachines = [&] {
    if (machinesRead || Clock::now() - lookedAtRequests < 100ms) return;
    lookedAtRequests = Clock::now();
    if (shownMachinesRead(services)) machinesRead = lookedAtRequests;
  };
  bool page = window.waitToSee(
      [&](const ui::Bitmap& s) {
        lookForMachines();
        return window.showsWorkspacePage(s);
      },
      120s);
  const auto pageShown = Clock::now();
  if (!page) {
    std::fprintf(stderr, "quarro_scale_bench: the workspace page did not show\n");
    return 1;
  }
  waitFor(
      [&] {
        if (!machinesRead && shownMachinesRead(services)) machinesRead = Clock::now();
        return machinesRead.has_value();
      },
      60s);

  // The switcher: a click on the switch row, then the first screenshot with a paused workspace's dot in it.
  auto& palette = QuarroWindow::palette();
  std::this_thread::sleep_for(1s);
  const auto clicked = Clock::now();
  window.click(120, 108);
  bool switcher = window.waitToSee(
      [&](const ui::Bitmap& s) {
        for (int y = 132; y < 532; ++y)
          for (int x = 0; x < 300; ++x)
            if (window.colour(s, {x, y, 1, 1}, palette.warning) > 0) return true;
        return false;
      },
      30s);
  const auto switcherShown = Clock::now();
  window.click(800, 900);  // away from the popover, which closes it

  std::this_thread::sleep_for(std::max(Clock::duration(0s), signedIn + 26s - Clock::now()));
  const auto recorded = services.orchestrator().requests();
  const auto requests = recorded.size();
  const double rss = memoryMb(pid, "VmRSS"), peak = memoryMb(pid, "VmHWM");
  const auto connections = services.orchestrator().server().mostOpenConnections();
  std::printf("workspaces                            %d\n", workspaces);
  std::printf("workspace page on screen, launch      %.2f s\n", seconds(pageShown - launched));
  std::printf("workspace page on screen, sign-in     %.2f s\n", seconds(pageShown - signedIn));
  if (machinesRead)
    std::printf("shown workspace's machines read       %.2f s after the sign-in\n",
                seconds(*machinesRead - signedIn));
  else
    std::printf("shown workspace's machines read       not within a minute\n");
  if (switcher)
    std::printf("switcher on screen after the click    %.2f s\n", seconds(switcherShown - clicked));
  else
    std::printf("switcher on screen after the click    not within 30 s\n");
  std::printf("orchestrator requests in 26 s         %zu\n", requests);
  for (auto& [kind, n] : requestKinds(recorded)) std::printf("  %-44s%zu\n", kind.c_str(), n);
  std::printf("most connections to the orchestrator  %zu (WebSockets included)\n", connections);
  std::printf("resident memory at 26 s               %.0f MB (peak %.0f MB)\n", rss, peak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int workspaces = 5000;
  std::string appPath = std::string(QUARRO_BINARY_DIR) + "/bin/Quarro";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (arg == "--app" && i + 1 < argc) {
      appPath = argv[++i];
      continue;
    }
    if (arg == "--workspaces" && i + 1 < argc) {
      workspaces = std::atoi(argv[++i]);
      continue;
    }
    std::fputs(usage, stderr);
    return 2;
  }
  return run(workspaces, appPath);
}
