// The main window's state while someone is signed in: its four models (workspaces, machines, applications,
// organizations), the organization and workspace on screen with the switcher's groups worked out from them,
// the selection actions, the loads when the window opens and comes back to the front, what each new
// workspace list sets in motion, and the screen reports. Main thread only. Made with make_shared: tasks
// that outlive a turn hold it weakly and the models strongly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/foundation/ObserverToken.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"
#include "quarro/platform/ui/ScenePhase.hpp"

#include "apps/ApplicationsViewModel.hpp"
#include "apps/EnvironmentViewModel.hpp"
#include "auth/Analytics.hpp"
#include "auth/AnalyticsEvent.hpp"
#include "machines/MachinesViewModel.hpp"
#include "models/OrgRole.hpp"
#include "models/ServiceRef.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgsViewModel.hpp"
#include "shell/AppTab.hpp"
#include "shell/OrgGroup.hpp"
#include "shell/ShellSession.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

// The workspace the user has just lost access to, shown in place of the workspace pages.
struct AccessLost {
  std::string workspaceName;
  std::string orgName;
  bool operator==(const AccessLost&) const = default;
};

// The workspace on screen as the vanished check needs it.
struct ShownWorkspace {
  std::string id;
  std::string name;
  std::optional<std::string> orgId;
  std::string orgName;
  OrgRole role = OrgRole::owner;
  bool operator==(const ShownWorkspace&) const = default;
};

// One request for the new-organization dialog; a fresh id presents a fresh dialog.
struct NewOrgRequest {
  std::string id;
  bool operator==(const NewOrgRequest&) const = default;
};

class AppShell : public platform::ui::ObservableObject {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;
  using Cards = std::vector<WorkstationCardData>;
  using ViewState = WorkstationsViewModel::ViewState;

  // What the models are made with and where the shell reaches out. Empty members take the app's own.
  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
    WorkstationsViewModel::Services workspaces;
    MachinesViewModel::Services machines;
    ApplicationsViewModel::Services applications;
    OrgsViewModel::Services orgs;
    std::function<void(std::string, AnalyticsEvent::Params)> track = [](std::string name,
                                                                        AnalyticsEvent::Params params) {
      Analytics::shared().track(std::move(name), std::move(params));
    };
    // The file-provider domains: brought in step with each loaded list, all removed when the session
    // expired. The default keeps none.
    std::function<void(const std::vector<WorkstationCardData>&, std::shared_ptr<SignedInSession>)>
        reconcileFiles = [](const std::vector<WorkstationCardData>&, std::shared_ptr<SignedInSession>) {};
    std::function<void()> removeAllFiles = [] {};
    // Takes the models of a closed shell: a request a page started may still come back to them. The
    // default lets them go with the shell.
    std::function<void(std::vector<std::shared_ptr<void>>)> retire = [](std::vector<std::shared_ptr<void>>) {
    };
  };

  static constexpr platform::dispatch::Clock::Duration foregroundPause = std::chrono::seconds{10};

  AppShell(std::shared_ptr<ShellSession> auth, AppTab initialTab, Services services);
  ~AppShell() override;

  const std::shared_ptr<ShellSession> auth;

  platform::ui::Published<AppTab> selection;
  platform::ui::Published<std::optional<AccessLost>> accessLost{*this};
  platform::ui::Published<std::optional<NewOrgRequest>> newOrg{*this};
  platform::ui::Published<std::optional<std::string>> workspaceId{*this};
  platform::ui::Published<bool> showCreate{*this, false};
  // The workspace last on screen, the screen last reported and the last foreground refresh (none: never).
  std::optional<ShownWorkspace> lastShown;
  std::optional<std::string> reportedScreen;
  std::optional<platform::dispatch::Clock::TimePoint> lastForegroundRefresh;

  WorkstationsViewModel& model() const { return *model_; }
  MachinesViewModel& machines() const { return *machines_; }
  ApplicationsViewModel& applications() const { return *applications_; }
  OrgsViewModel& orgs() const { return *orgs_; }
  const Services& services() const { return services_; }
  // For tasks that may outlive the shell.
  std::shared_ptr<WorkstationsViewModel> sharedModel() const { return model_; }
  std::shared_ptr<MachinesViewModel> sharedMachines() const { return machines_; }
  std::shared_ptr<ApplicationsViewModel> sharedApplications() const { return applications_; }
  // The saved versions of the workspace pages. The window keeps it: a load a page started may still be
  // under way after the page has gone.
  std::shared_ptr<EnvironmentViewModel> sharedEnvironment() const { return environment_; }

  // The loaded cards; none unless the list is loaded.
  const Cards& cards() const;
  // Whether an organization of that id is listed, or holds a listed workspace.
  bool knowsOrg(const std::string& id) const;
  std::optional<std::string> currentOrgId() const;
  std::optional<Org> currentOrg() const;
  Cards orgWorkspaces() const;
  std::optional<WorkstationCardData> active() const;
  // The switcher's line of one workspace, and of every listed one.
  WorkspaceOption option(const WorkstationCardData& card) const;
  std::vector<WorkspaceOption> options() const;
  std::vector<OrgGroup> groups() const;
  std::optional<SwitchRowLabel> switchRow() const;
  std::optional<ShownWorkspace> shownKey() const;
  // "no machines", "1 machine running", "2 machines paused", "3 machines running · 1 paused".
  static std::string summary(int running, int paused);
  // The name a workspace is shown under: its own, or "Workspace".
  static std::string displayName(const WorkstationCardData& card);

  void selectWorkspace(const std::string& id);
  void selectOrg(const std::string& id);
  // An empty id keeps the organization on screen.
  void newWorkspace(const std::string& orgId);
  // The workspace last on screen left the list without this user deleting it: a member (or an owner whose
  // organization is gone from a trusted list) sees the access-lost page.
  Async<void> workspaceVanished(ShownWorkspace shown);

  // The shell came on screen: loads organizations, workspaces and then machines, and follows the models.
  void start();
  // The shell left the screen: the watches, polls and operation polls end.
  void stop();
  // The window's phase changed: back to active more than 10 seconds after the last refresh reloads
  // organizations, workspaces and machines in turn. True when it did.
  bool scenePhaseChanged(platform::ui::ScenePhase phase);
  // What each new state of the workspace list sets in motion.
  void listChanged(const ViewState& state);
  // Without an organization only the workspace and settings pages stay reachable.
  void settleNoOrganizationSelection();

  std::vector<MachinesViewModel::WorkspaceRef> loadedWorkspaces() const;
  std::optional<std::string> analyticsScreen() const;
  static std::optional<std::string> analyticsScreen(AppTab tab, const ViewState& state);
  void reportScreen();

  // The sidebar's "New organization": a fresh dialog without an old sentence.
  void newOrganization();
  // Typing in the name clears the sentence of the last try.
  void orgNameChanged();
  // Creates the organization; on success the dialog closes, the access-lost page goes and the workspace
  // page is chosen.
  void createOrg(std::string name, bool fromDialog);

 private:
  static Async<void> firstLoad(std::shared_ptr<ShellSession> auth,
                               std::shared_ptr<WorkstationsViewModel> model,
                               std::shared_ptr<MachinesViewModel> machines,
                               std::shared_ptr<OrgsViewModel> orgs, platform::dispatch::MainExecutor& main,
                               std::function<void()> settleSelection);
  // After leaving, deleting or handing over an organization: the workspaces, then their machines.
  static Async<void> reloadLists(std::shared_ptr<ShellSession> auth,
                                 std::shared_ptr<WorkstationsViewModel> model,
                                 std::shared_ptr<MachinesViewModel> machines);
  static std::vector<MachinesViewModel::WorkspaceRef> loadedWorkspaces(const WorkstationsViewModel& model);
  // Runs after any change of the shell or its models, once per turn.
  void scheduleSync();
  void sync();
  void spawn(std::function<Async<void>()> body);

  Services services_;
  ServiceRef<platform::dispatch::Clock> clock_;
  std::shared_ptr<WorkstationsViewModel> model_;
  std::shared_ptr<MachinesViewModel> machines_;
  std::shared_ptr<ApplicationsViewModel> applications_;
  std::shared_ptr<OrgsViewModel> orgs_;
  std::shared_ptr<EnvironmentViewModel> environment_;

  bool started_ = false;
  platform::dispatch::Task firstLoad_;
  std::vector<std::shared_ptr<Listener>> listening_;
  platform::foundation::ObserverToken noOrganizationToken_;
  bool syncPosted_ = false;
  // What the last sync saw.
  std::optional<ViewState> seenList_;
  bool listMayHaveChanged_ = false;
  std::optional<ShownWorkspace> seenShown_;
  std::optional<std::string> seenCreated_;
  bool seenNoOrganization_ = false;
  AppTab seenSelection_;
  std::optional<std::string> seenScreen_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
