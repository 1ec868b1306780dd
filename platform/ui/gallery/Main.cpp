// The gallery window: every component in the app's look; --dark for the dark appearance, --png to render
// headless to a file (as tall as the gallery) instead of opening a window.
#include "quarro/platform/dispatch/MainExecutor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Gallery.hpp"
#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace {

// Parses the options, then either renders the gallery page headless into a PNG or runs it in a
// window. The headless branch comes before the display check, so it needs no display. The exit
// status is 2 for a bad command line, 1 when the PNG can't be written or no display is named, and
// otherwise 0 or what the application's loop returns.
constexpr const char* kUsage = R"(Usage: quarro_ui_gallery [--light | --dark] [--png FILE]

Shows every view kind of the view layer in the app's look, in a window (needs a display).

  --light, --dark   the appearance (else the system's)
  --png FILE        render headless into FILE instead, 1280 points wide and as tall as the gallery
  --help            this text
)";

// Looks only at environment variables and connects to nothing. One set to an empty string counts
// as unset.
bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int usage(const std::string& message) {
  std::cerr << "quarro_ui_gallery: " << message << "\n(see --help)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarro::platform::ui;
  auto preference = AppearancePreference::system;
  const char* png = nullptr;
  // The last of --light and --dark wins, and the first --help or bad option ends the run. --png
  // takes the next argument as its file, whatever it looks like.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--dark") == 0)
      preference = AppearancePreference::dark;
    else if (std::strcmp(argv[i], "--light") == 0)
      preference = AppearancePreference::light;
    else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
      png = argv[++i];
    else if (std::strcmp(argv[i], "--png") == 0)
      return usage("--png needs a file");
    else
      return usage(std::string("unknown option ") + argv[i]);
  }
  if (png) {
    constexpr double width = 1280, window = 800, probe = 8000;
    // Only --dark gives a dark picture; the system preference renders light here.
    HeadlessHost host(gallery::galleryPage, {width, probe},
                      preference == AppearancePreference::dark ? Appearance::dark : Appearance::light);
    host.settle();
    // Laid out in a tall window first, then cut to the content and its bottom margin.
    double bottom = 0;
    // Nodes at least as tall as the probe window are skipped, since one stretched to fill it would
    // put the bottom at 8000.
    for (auto& n : host->allNodes())
      if (n.frame.height < probe) bottom = std::max(bottom, n.frame.maxY());
    // A lowest edge of 2411.3 gives ceil(2439.3) = 2440 points; one of 500 gives 528, raised to
    // 800.
    host->setSize({width, std::max(window, std::ceil(bottom + 28))});
    // The new height needs a layout of its own before the pixels are written.
    host.settle();
    if (auto written = host->writePng(png, 1); !written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
    return 0;
  }
  if (!hasDisplay()) {
    std::cerr << "quarro_ui_gallery: no display to open a window on; use --png FILE to render to a file\n";
    return 1;
  }
  auto& main = quarro::platform::dispatch::MainExecutor::shared();
  Application app(main);
  app.setAppearancePreference(preference);
  app.addWindow(WindowScene{.id = "gallery",
                            .title = "Quarro gallery",
                            .defaultSize = {1280, 800},
                            .minimumSize = Size{900, 600},
                            .content = gallery::galleryPage});
  app.setCommands({CommandMenu{"File", {Command{"Quit", "Ctrl+Q", [&app] { app.quit(); }, {}}}}});
  return app.run();
}
