// The gallery window: every component in the app's look; --dark for the dark appearance, --png to render
// headless to a file instead of opening a window.
#include "quarro/platform/dispatch/MainExecutor.hpp"

#include <cstring>
#include <iostream>

#include "Gallery.hpp"
#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

// Shows the gallery page in a window, or with --png renders it headless at a fixed 1280 by 800
// points and returns before any Application is created. The exit status is 1 when the PNG can't be
// written, else 0 or what the loop returns.
int main(int argc, char** argv) {
  using namespace quarro::platform::ui;
  auto preference = AppearancePreference::system;
  const char* png = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An argument that matches no branch is passed over. A --png with nothing after it leaves png
    // null, so the window opens.
    if (std::strcmp(argv[i], "--dark") == 0)
      preference = AppearancePreference::dark;
    else if (std::strcmp(argv[i], "--light") == 0)
      preference = AppearancePreference::light;
    else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
      png = argv[++i];
  }
  if (png) {
    HeadlessHost host(gallery::galleryPage, {1280, 800},
                      preference == AppearancePreference::dark ? Appearance::dark : Appearance::light);
    if (auto written = host->writePng(png, 1); !written) {
      std::cerr << written.error() << "\n";
      return 1;
    }
    return 0;
  }
  auto& main = quarro::platform::dispatch::MainExecutor::shared();
  Application app(main);
  app.setAppearancePreference(preference);
  app.addWindow(WindowScene{.id = "gallery",
                            .title = "Quarro gallery",
                            .defaultSize = {1280, 800},
                            .minimumSize = Size{900, 600},
                            .content = gallery::galleryPage});
  // The action holds app by reference, which stays valid because app lives until run() has
  // returned.
  app.setCommands({CommandMenu{"File", {Command{"Quit", "Ctrl+Q", [&app] { app.quit(); }, {}}}}});
  return app.run();
}
