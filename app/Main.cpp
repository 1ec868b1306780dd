// Entry of the Quarro desktop application: one signed-in session for the whole app, one main window opened
// from code, links of the app's scheme handed to the running instance, and the quit hooks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <quarro/platform/defaults/DefaultsStore.hpp>
#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/dispatch/Task.hpp>
#include <quarro/platform/ui/Application.hpp>
#include <quarro/platform/ui/Builders.hpp>
#include <quarro/platform/ui/UrlSchemeHandoff.hpp>

#include "apps/AppTunnels.hpp"
#include "auth/Analytics.hpp"
#include "auth/AuthSession.hpp"
#include "billing/WebBilling.hpp"
#include "design/AppTheme.hpp"
#include "shell/AppLink.hpp"
#include "shell/AppUpdater.hpp"
#include "shell/CrashReportingSetup.hpp"
#include "shell/RootView.hpp"
#include "shell/UpdateWindow.hpp"

namespace ui = quarro::platform::ui;
using namespace quarro::app;

namespace {

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// "Check for Updates…" in the application's menu, and a check at launch when updates are configured.
void startUpdates(ui::Application& app) {
  auto& updater = AppUpdater::shared();
  auto executor = quarro::platform::dispatch::MainExecutor::shared().executor();
  auto check = [&updater, executor] {
    quarro::platform::dispatch::spawn(executor, [&updater] { return updater.checkForUpdates(); });
  };
  auto show = [&app, &updater, executor, check] {
    app.openWindow(ui::WindowScene{.id = "updates",
                                   .title = "Software Update",
                                   .defaultSize = {UpdateWindow::width, 160},
                                   .content =
                                       [&app, &updater, executor, check] {
                                         return ui::View(UpdateWindow{
                                             .state = updater.state.get(),
                                             .message = updater.message.get(),
                                             .onCheck = check,
                                             .onInstall =
                                                 [&updater, executor] {
                                                   quarro::platform::dispatch::spawn(
                                                       executor, [&updater] { return updater.install(); });
                                                 },
                                             .onClose = [&app] { app.closeWindow("updates"); }});
                                       },
                                   .resizable = false,
                                   .fullScreenCapable = false});
  };
  app.setCommands(
      {ui::CommandMenu{.title = "Quarro", .commands = {checkForUpdatesCommand(updater, [check, show] {
                                            check();
                                            show();
                                          })}}});
  if (!updater.isConfigured() || !AppUpdater::startsWithApp()) return;
  // The window comes up only when the launch check finds a newer version.
  quarro::platform::dispatch::spawn(executor, [&updater, show]() -> quarro::platform::dispatch::Async<void> {
    co_await updater.checkForUpdates();
    if (updater.state.get() == AppUpdater::State::available) show();
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string link;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!ui::UrlSchemeHandoff::isAppLink(arg)) {
      std::fprintf(stderr, "usage: Quarro [app.quarro: link]\n");
      return 2;
    }
    link = arg;
  }
  // A link opened from the desktop goes to the instance already running, which comes to the front.
  if (!link.empty() && ui::UrlSchemeHandoff::sendToRunningInstance(link)) return 0;

  // Without a display SDL may settle for a window nobody can see; say so instead.
  if (!hasDisplay()) {
    std::fprintf(stderr,
                 "Quarro: no display is available (set DISPLAY or WAYLAND_DISPLAY, or run under Xvfb)\n");
    return 1;
  }

  auto& main = quarro::platform::dispatch::MainExecutor::shared();
  ui::Application app(main);
  CrashReportingSetup::start();
  Analytics::shared().track("app_open");
  AppThemeApplier theme(quarro::platform::defaults::DefaultsStore::standard(),
                        [&app](ui::AppearancePreference p) { app.setAppearancePreference(p); });

  AuthSession auth;
  auto& webAuth = AuthEnvironment::sharedWebAuthenticator();
  RootView root{.auth = &auth,
                .shell = [] { return ui::Spacer(); },
                .siteRoot = WebBilling::siteRoot(),
                .onSignInShown =
                    [] {
                      Analytics::shared().track("screen_open", {{"screen", "sign_in"}});
                    }};
  auto content = [root, &webAuth] {
    return root.body().onOpenURL([&webAuth](const std::string& url) { routeAppLink(url, webAuth); });
  };
  auto window = app.openWindow(ui::WindowScene{.id = "main",
                                               .title = "Quarro",
                                               .defaultSize = {1280, 800},
                                               .minimumSize = ui::Size{900, 620},
                                               .content = content});
  if (!window) {
    std::fprintf(stderr, "Quarro: cannot open a window on this display\n");
    return 1;
  }
  if (auto listening = app.receiveHandedOffLinks(); !listening)
    std::fprintf(stderr, "Quarro: links from the desktop will not reach this window: %s\n",
                 listening.error().c_str());
  if (!link.empty()) app.handOff(link);

  startUpdates(app);

  app.onShouldQuit([](std::function<void()> proceed) {
    return Analytics::shared().appWillQuit(std::move(proceed)) ? ui::QuitReply::later : ui::QuitReply::now;
  });
  app.onWillQuit([] { AppTunnels::shared().closeAll(); });
  return app.run();
}
