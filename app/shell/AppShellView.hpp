// The main window while someone is signed in: the sidebar beside the page of the chosen tab, a full-page
// organization state in its place when one applies, and the new-organization dialog over everything. The
// shell and its four models are made when the view first shows and go with it at sign-out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

#include "account/AccountServices.hpp"
#include "apps/AppTunnels.hpp"
#include "billing/BillingScreen.hpp"
#include "billing/BillingViewModel.hpp"
#include "shell/AppShell.hpp"
#include "streaming/connect/ConnectCoordinator.hpp"
#include "streaming/window/StreamWindowSystem.hpp"

namespace quarro::app {

class TerminalAccess;

// What the pages need beyond the shell's models. The app fills it with its own; tests and the page shots
// with the fakes'.
struct ShellPageServices {
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  BillingViewModel::Services billing;
  PrepaidCards prepaid;
  AccountServices account;
  // A page's own connect flow; none: Connect does nothing.
  std::function<std::shared_ptr<ConnectCoordinator>()> makeCoordinator;
  // Where the stream window opens; none opens none.
  std::optional<StreamWindowSystem> streamWindows;
  // Shows a workspace's shared folder in the file manager.
  std::function<platform::dispatch::Async<void>(std::string id)> revealFiles;
  std::string myDeviceId;
  AppTunnels* tunnels = nullptr;
  // The tool's SSH set-up behind the machine cards' applications, and the refresh token it is given.
  TerminalAccess* terminal = nullptr;
  std::function<platform::dispatch::Async<std::optional<std::string>>()> refreshToken;
  // The settings page for the organization's name (none without one) and whether there is no organization;
  // none shows an empty page.
  std::function<platform::ui::View(std::shared_ptr<ShellSession> auth, std::optional<std::string> orgName,
                                   bool noOrganization)>
      settings;
};

struct AppShellView {
  std::shared_ptr<ShellSession> auth;
  AppTab initialTab = AppTab::workspace;
  AppShell::Services services;
  ShellPageServices pages;
  // Hears of the shell once it is made.
  std::function<void(const std::shared_ptr<AppShell>&)> onMade;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// What the page area shows for a tab.
enum class ShellScreen { noOrganization, accessLost, nothingShared, page };
ShellScreen shellScreen(const AppShell& shell, AppTab tab);

}  // namespace quarro::app
