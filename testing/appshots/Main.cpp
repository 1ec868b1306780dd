// quarro_appshots: renders a named page of the app headless at 1280 points wide, light or dark, against the
// fake orchestrator signed in as a scripted account, into a PNG.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AppShots.hpp"
#include "quarro/platform/process/Process.hpp"

namespace {

using namespace quarro::testing::appshots;
namespace ui = quarro::platform::ui;

// The name column is as wide as the longest page name plus two spaces: with a longest name of 29
// characters, an 8-character name is followed by 23 spaces, so the summaries line up.
void usage(std::ostream& out, const ShotRegistry& shots) {
  out << "usage: quarro_appshots --page NAME [--appearance light|dark] --out FILE.png\n"
         "       quarro_appshots --all --out-dir FOLDER   (every page, light and dark: NAME-light.png, "
         "NAME-dark.png)\n"
         "       quarro_appshots --help\n\npages:\n";
  std::size_t width = 0;
  for (auto& p : shots.pages()) width = std::max(width, p.name.size());
  for (auto& p : shots.pages())
    out << "  " << p.name << std::string(width - p.name.size() + 2, ' ') << p.summary << "\n";
}

// Keeps the stores the pages read and write (defaults, caches) out of the user's own folders.
class ScratchHome {
 public:
  // The folder carries the process id, so runs going on side by side under --all each have a
  // folder of their own. The variables overwrite inherited ones, which matters because a child run
  // inherits those its parent set.
  ScratchHome() {
    dir_ = std::filesystem::temp_directory_path() / ("quarro-appshots-" + std::to_string(::getpid()));
    for (auto [variable, sub] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}}) {
      std::filesystem::create_directories(dir_ / sub);
      ::setenv(variable, (dir_ / sub).c_str(), 1);
    }
  }
  ~ScratchHome() {
    // The error_code form of remove_all reports a failure here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
};

// Turns a failed rendering into one line on stderr that names the page; main makes the exit code
// from the answer.
bool render(const ShotPage& page, ShotFakes& fakes, ui::Appearance appearance, const std::string& path) {
  auto written = renderShot(page, fakes, appearance, path);
  if (!written) {
    std::cerr << "quarro_appshots: " << page.name << ": " << written.error() << "\n";
    return false;
  }
  return true;
}

// Every page in both appearances, each picture by a run of this tool of its own: a page spends most of its
// time waiting for the fakes to answer, so as many run at once as the machine has cores. Each run says
// what went wrong with its page.
bool renderAll(const ShotRegistry& shots, const std::string& outDir) {
  namespace process = quarro::platform::process;
  // Each entry is the argument list of one run, with the page name at index 1, which the message
  // about a failed start relies on. Page "apps-log" with folder "shots" gives
  // shots/apps-log-light.png and shots/apps-log-dark.png.
  std::vector<std::vector<std::string>> runs;
  for (auto& p : shots.pages())
    for (auto appearance : {"light", "dark"})
      runs.push_back({"--page", p.name, "--appearance", appearance, "--out",
                      (std::filesystem::path(outDir) / (p.name + "-" + appearance + ".png")).string()});
  // hardware_concurrency may answer 0 when the count is unknown; at least one run must be allowed
  // or the loop would never start any.
  const std::size_t width = std::max(1u, std::thread::hardware_concurrency());
  std::size_t next = 0;
  std::vector<process::Process> running;
  bool ok = true;
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && running.size() < width) {
      // /proc/self/exe is this very binary wherever it was started from. The inherited streams let
      // a run's own messages reach the caller's terminal.
      auto run = process::Process::start({.program = "/proc/self/exe",
                                          .arguments = runs[next],
                                          .standardInput = process::Stdio::inherit,
                                          .standardOutput = process::Stdio::inherit,
                                          .standardError = process::Stdio::inherit});
      if (!run) {
        std::cerr << "quarro_appshots: cannot start a run for " << runs[next][1] << "\n";
        ok = false;
      } else {
        running.push_back(std::move(*run));
      }
      // Moves on after a failed start too, so one bad start neither repeats forever nor keeps the
      // later pages from being tried.
      ++next;
    }
    // Nothing is left to wait for when the last starts failed; polling an empty list without a
    // timeout would block forever.
    if (running.empty()) break;
    std::vector<pollfd> ends;
    for (auto& run : running) ends.push_back({run.exitDescriptor(), POLLIN, 0});
    // Sleeps until at least one run has ended. A signal may interrupt the wait, and then the pass
    // below finds no ended run and the loop polls again.
    if (::poll(ends.data(), ends.size(), -1) < 0 && errno != EINTR) break;
    for (auto it = running.begin(); it != running.end();) {
      auto status = it->tryWait();
      if (!status) {
        ++it;
        continue;
      }
      // One failed run makes the result false for good. The run was already collected by tryWait
      // above, so it leaves the list whatever its outcome, and its place is free for the next
      // start.
      ok = ok && status->success();
      it = running.erase(it);
    }
  }
  return ok;
}

}  // namespace

// Exits with 0 on success, 1 when a picture could not be made and 2 when the arguments are wrong.
int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::optional<std::string> page, out, outDir, appearanceName;
  bool all = false, help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Taking a value moves i onto it, so the loop's own step then passes over it: from "--page" at
    // index 0 the value is index 1 and the next option is read at index 2.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string(args[++i]);
    };
    auto a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--page" || a == "--out" || a == "--out-dir" || a == "--appearance") {
      auto v = value();
      if (!v) {
        std::cerr << "quarro_appshots: " << a << " needs a value\n";
        return 2;
      }
      (a == "--page" ? page : a == "--out" ? out : a == "--out-dir" ? outDir : appearanceName) = *v;
    } else {
      std::cerr << "quarro_appshots: unknown argument " << a << " (see --help)\n";
      return 2;
    }
  }

  // Declared before the fakes and the registry, so the variables are set before a page can read
  // them, and the folder is removed after both are gone.
  ScratchHome home;
  ShotFakes fakes;
  startFakes(fakes);
  ShotRegistry shots;
  addAllShots(shots, fakes);

  // Handled after registration because the help text lists the registered pages.
  if (help) {
    usage(std::cout, shots);
    return 0;
  }
  if (all) {
    if (!outDir || page || out || appearanceName) {
      std::cerr << "quarro_appshots: --all takes --out-dir only\n";
      return 2;
    }
    std::filesystem::create_directories(*outDir);
    return renderAll(shots, *outDir) ? 0 : 1;
  }
  if (!page || !out) {
    usage(std::cerr, shots);
    return 2;
  }
  auto appearance = ui::Appearance::light;
  // An absent --appearance compares unequal to "dark" and fails the test after it, so the page
  // stays light.
  if (appearanceName == "dark")
    appearance = ui::Appearance::dark;
  else if (appearanceName && appearanceName != "light") {
    std::cerr << "quarro_appshots: --appearance is light or dark, not " << *appearanceName << "\n";
    return 2;
  }
  auto* found = shots.find(*page);
  if (!found) {
    std::cerr << "quarro_appshots: no page named " << *page << " (see --help)\n";
    return 2;
  }
  return render(*found, fakes, appearance, *out) ? 0 : 1;
}
