// Entry of the Quarro desktop application: one signed-in session for the whole app, one main window opened
// from code, links of the app's scheme handed to the running instance, and the quit hooks.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"

#include "apps/AppTunnels.hpp"
#include "auth/Analytics.hpp"
#include "auth/AuthSession.hpp"
#include "auth/DeviceID.hpp"
#include "billing/WebBilling.hpp"
#include "credit/CreditBilling.hpp"
#include "design/AppTheme.hpp"
#include "files/FilesController.hpp"
#include "settings/ProfilePhotos.hpp"
#include "settings/SettingsScreen.hpp"
#include "shell/AppLink.hpp"
#include "shell/AppShellView.hpp"
#include "shell/AppUpdater.hpp"
#include "shell/CrashReportingSetup.hpp"
#include "shell/OpenStreams.hpp"
#include "shell/ProcessEnd.hpp"
#include "shell/RootView.hpp"
#include "shell/SessionTasks.hpp"
#include "shell/SignOutWiring.hpp"
#include "shell/UpdateWindow.hpp"
#include "streaming/host/HostIdentity.hpp"
#include "streaming/window/StreamWindowSystem.hpp"
#include "terminal/TerminalAccess.hpp"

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
                                   .title = "Software update",
                                   .defaultSize = {UpdateWindow::width, UpdateWindow::height},
                                   .content =
                                       [&app, &updater, executor, check] {
                                         return ui::View(UpdateWindow{
                                             .state = updater.state.get(),
                                             .message = updater.message.get(),
                                             .failure = updater.messageIsFailure.get(),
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
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: Quarro [app.quarro: link]\n"
          "The Quarro desktop app; a link of its scheme goes to the instance already running. The variables\n"
          "that point it at another deployment are listed in the README.\n");
      return 0;
    }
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
  // The client's identity is loaded (or made: a key pair and a certificate) at low priority off the main
  // thread, so the first window does not wait for it and the first Connect finds it ready. Waited for only
  // at the very end, so the process never ends while it writes the keychain.
  std::jthread identity([] {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    (void)HostIdentity::shared();
  });
  // The avatars' photos, for every window opened from here on.
  ProfilePhotos photos;
  app.setImageLoader(photos.loader(main));
  AppThemeApplier theme(quarro::platform::defaults::DefaultsStore::standard(),
                        [&app](ui::AppearancePreference p) { app.setAppearancePreference(p); });

  AuthSession auth(shellAuthServices());
  auto& webAuth = AuthServices::sharedWebAuthenticator();
  auto session = std::make_shared<AuthShellSession>(auth);

  // One set of file-provider domains for the app.
  FilesController files(FilesController::standardServices([&auth] { return *auth.isSignedIn; }));
  // The domains an earlier run left are known before the first list or a sign-out decides about them.
  quarro::platform::dispatch::spawn(main.executor(), files.lifetime(), files.refreshDomains());

  // Every stream a page starts, so quitting can end their heartbeats and give their sessions back.
  auto streams = std::make_shared<OpenStreams>();
  ShellPageServices pages;
  pages.billing.readCredit = CreditBilling::reader();
  pages.prepaid = CreditBilling::cards();
  pages.makeCoordinator = [streams] {
    auto coordinator = std::make_shared<ConnectCoordinator>(ConnectServices::standard());
    streams->add(coordinator);
    return coordinator;
  };
  pages.streamWindows = StreamWindowSystem::of(app);
  pages.revealFiles = [&files](std::string id) { return files.reveal(std::move(id)); };
  pages.myDeviceId = DeviceID::current();
  pages.tunnels = &AppTunnels::shared();
  pages.terminal = &TerminalAccess::shared();
  pages.refreshToken = [&auth] { return auth.currentRefreshToken(); };
  pages.settings = [&auth](std::shared_ptr<ShellSession>, std::optional<std::string> orgName, bool none) {
    return ui::View(SettingsScreen{.auth = &auth, .orgName = std::move(orgName), .noOrganization = none});
  };
  AppShell::Services shellServices;
  shellServices.reconcileFiles = [&files](const std::vector<WorkstationCardData>& cards,
                                          std::shared_ptr<SignedInSession> s) { files.reconcile(cards, s); };
  shellServices.removeAllFiles = [&files] { files.removeAll(); };
  // A signed-out window's models stay a while: an answer to a request one of its pages started may still
  // come back to them. Five minutes is past every request's time-out.
  using Retired = std::pair<quarro::platform::dispatch::Clock::TimePoint, std::vector<std::shared_ptr<void>>>;
  auto retired = std::make_shared<std::vector<Retired>>();
  shellServices.retire = [retired](std::vector<std::shared_ptr<void>> models) {
    auto now = quarro::platform::dispatch::Clock::system().now();
    std::erase_if(*retired, [now](const Retired& r) { return now - r.first > std::chrono::minutes(5); });
    retired->emplace_back(now, std::move(models));
  };

  // While signed in: usage uploads, the file-provider domains and the tool beside the app; a sign-out
  // removes every domain.
  SessionTasks sessionTasks{
      .whileSignedIn = [&auth, &files, session]() -> quarro::platform::dispatch::Async<void> {
        Analytics::shared().attach([&auth] { return auth.validAccessToken(); });
        files.start(session);
        co_await TerminalAccess::shared().run(auth);
      },
      .signedOut = [&files] { files.removeAll(); }};

  RootView root{.auth = &auth,
                .shell =
                    [session, shellServices, pages] {
                      return ui::View(AppShellView{session, AppTab::workspace, shellServices, pages});
                    },
                .siteRoot = WebBilling::siteRoot(),
                .onSignInShown =
                    [] {
                      Analytics::shared().track("screen_open", {{"screen", "sign_in"}});
                    }};
  auto content = [root, &webAuth, &auth, sessionTasks] {
    return ui::Component([root, &webAuth, &auth, sessionTasks](ui::BuildContext&) {
      auto view = root.body().onOpenURL([&webAuth](const std::string& url) { routeAppLink(url, webAuth); });
      return sessionTasks.apply(view, *auth.isSignedIn);
    });
  };
  auto window = app.openWindow(ui::WindowScene{.id = "main",
                                               .title = "Quarro",
                                               .defaultSize = {1280, 800},
                                               .minimumSize = ui::Size{900, 620},
                                               .content = content,
                                               // Check for Updates… is the only command without a shortcut.
                                               .showsCommandBar = AppUpdater::shared().isConfigured()});
  if (!window) {
    std::fprintf(stderr, "Quarro: cannot open a window on this display\n");
    return 1;
  }
  if (auto listening = app.receiveHandedOffLinks(); !listening)
    std::fprintf(stderr, "Quarro: links from the desktop will not reach this window: %s\n",
                 listening.error().c_str());
  if (!link.empty()) app.handOff(link);

  startUpdates(app);

  app.onShouldQuit([streams, &main](std::function<void()> proceed) {
    return streams->shouldQuit(
        std::move(proceed), [](std::function<void()> done) { return Analytics::shared().appWillQuit(done); },
        main);
  });
  app.onWillQuit([] { AppTunnels::shared().closeAll(); });
  app.onTerminationSignal([](int signal) { CrashReportingSetup::noteTermination(signal); });
  int status = app.run();

  // The work still queued on the main thread goes first; then the window, the files controller and the
  // session as main's locals do, and last the identity load is waited for.
  ProcessEnd::afterMainLoop(main);
  return status;
}
