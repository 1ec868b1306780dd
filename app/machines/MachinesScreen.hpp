// The Machines tab: the selected workspace's machines under a header that says how many the account may run
// at once and attaches one (or, while the workspace waits for a card, opens its checkout). Connect streams a
// machine through the page's connection coordinator; its failures show in an alert.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/AppTunnel.hpp"
#include "apps/AppTunnels.hpp"
#include "machines/MachinesViewModel.hpp"
#include "models/PairingTarget.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"
#include "streaming/connect/ConnectCoordinator.hpp"
#include "streaming/window/StreamWindowController.hpp"
#include "workspaces/WorkspaceListing.hpp"

namespace quarro::app {

class ApplicationsViewModel;
class TerminalAccess;

struct MachinesScreen {
  std::shared_ptr<SignedInSession> auth;
  WorkspaceListing* workspaces = nullptr;
  MachinesViewModel* machines = nullptr;
  std::optional<std::string> workspaceId;
  std::function<void()> onSetUpWorkspace;
  // The page's own coordinator (one per page instance); the stream window follows its `presenting`.
  ConnectCoordinator* connect = nullptr;
  // The service's web checkout of a workspace.
  std::function<std::string(const std::string& workspaceId)> checkoutUrl;
  std::function<void(const WorkstationApp&, const MachineView&)> onOpenApp;
  std::string myDeviceId;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  AppTunnels* tunnels = nullptr;  // the cards' application strips; none without it
  // The attach dialog's save-then-attach and its warning; the plain attach only without it.
  ApplicationsViewModel* applications = nullptr;
  // The window the page's streams show in; with `connect`, it opens while the coordinator presents.
  StreamWindowController* streamWindow = nullptr;
  // This computer's SSH access, set up before a machine's application opens (the app's is
  // TerminalAccess::shared()), and the session's refresh token it hands to the tool.
  TerminalAccess* terminal = nullptr;
  std::function<platform::dispatch::Async<std::optional<std::string>>()> refreshToken;

  // "Attached beside your workspace", and how many machines may run at a time when there is a limit.
  static std::string subtitle(std::int64_t limit);
  // The account's limit counts machines that take a slot: every one that is not paused.
  static bool full(const MachinesViewModel::Workspace& slice);
  // Where to stream a machine from; none without a runtime address.
  static std::optional<PairingTarget> connectTarget(const WorkspaceListing::Card& card,
                                                    const MachineView& view);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
