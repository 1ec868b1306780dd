// Runs the real window loop on the display in $DISPLAY (Xvfb in CI) and prints what a window costs while
// nobody touches it: process CPU time over wall time, and resident memory. Pages: "still" (nothing moves),
// "spinner" (one spinner, the rest still) and "gallery" (every view of the view layer).
//   quarro_platform_ui_idle_bench [--page still|spinner|gallery] [--seconds N] [--dark]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Gallery.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Timer.hpp"
#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace {

using namespace quarro::platform;
using namespace quarro::platform::ui;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

View rows(bool spinner) {
  std::vector<View> list;
  for (int i = 0; i < 12; ++i)
    list.push_back(HStack(10, Image("desktopcomputer"), Text("workspace-" + std::to_string(i)), Spacer(),
                          Text("$0.84 / hour").foregroundColor(Color::secondaryText()))
                       .padding(10)
                       .background(Color::controlBackground(), RoundedRectangle(8)));
  if (spinner)
    list.insert(list.begin(), HStack(8, ProgressView().controlSize(ControlSize::small), Text("Starting…")));
  return VStack(8, HAlign::leading, list).padding(24).fill(Alignment::topLeading());
}

}  // namespace

int main(int argc, char** argv) {
  std::string page = "gallery";
  double seconds = 10, warmUp = 2;
  bool dark = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "usage: %s [--page still|spinner|gallery] [--seconds N] [--dark]\n"
          "Runs the real window loop on $DISPLAY (Xvfb) for N seconds (10) after a warm-up and prints CPU "
          "time\n"
          "over wall time and resident memory.\n",
          argv[0]);
      return 0;
    }
    if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
      page = argv[++i];
    else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--dark") == 0)
      dark = true;
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs a display: run under Xvfb (Xvfb :99 & DISPLAY=:99 %s)\n", argv[0]);
    return 2;
  }
  std::function<View()> content = gallery::galleryPage;
  if (page == "still")
    content = [] { return rows(false); };
  else if (page == "spinner")
    content = [] { return rows(true); };

  auto& main = dispatch::MainExecutor::shared();
  Application app(main);
  app.setAppearancePreference(dark ? AppearancePreference::dark : AppearancePreference::light);
  app.addWindow(WindowScene{
      .id = "bench", .title = "Quarro idle bench", .defaultSize = {1280, 800}, .content = content});

  double cpu0 = 0;
  auto wall0 = std::chrono::steady_clock::now();
  auto& clock = dispatch::Clock::system();
  // Measured after a warm-up, so start-up (fonts, the first layout) does not count.
  auto start = dispatch::Timer::once(
      main.executor(), clock,
      std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::duration<double>(warmUp)), [&] {
        cpu0 = cpuSeconds();
        wall0 = std::chrono::steady_clock::now();
      });
  auto stop = dispatch::Timer::once(
      main.executor(), clock,
      std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::duration<double>(warmUp + seconds)),
      [&] {
        double cpu = cpuSeconds() - cpu0;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        std::printf("page=%s seconds=%.1f cpu=%.3fs cpu/wall=%.2f%% rss=%.1fMiB peak_rss=%.1fMiB\n",
                    page.c_str(), wall, cpu, 100 * cpu / wall, statusKiB("VmRSS:") / 1024.0,
                    statusKiB("VmHWM:") / 1024.0);
        app.quit();
      });
  return app.run();
}
