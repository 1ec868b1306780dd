/*
 * Builds the signed-in window around one AppShell and decides what fills the area beside the
 * sidebar. body() makes the shell on its first build, reads the sidebar's values from it, and asks
 * screen() for the rest. screen() follows shellScreen: either an organization state takes over, or
 * tabScreen builds the chosen tab's page. Pages share the shell's models but keep helpers of their
 * own, such as a coordinator or a listing, in a holder in component state, so rebuilds find the
 * same ones. Choices travel back through bindings and callbacks that write to the shell.
 */
#include "shell/AppShellView.hpp"

#include "quarro/platform/ui/Builders.hpp"

#include "design/AlertBinding.hpp"
#include "design/Palette.hpp"
#include "files/FilesCreditModel.hpp"
#include "files/FilesScreen.hpp"
#include "jobs/JobsScreen.hpp"
#include "machines/MachinesScreen.hpp"
#include "machines/WorkstationsListing.hpp"
#include "orgs/AccessLostView.hpp"
#include "orgs/DimmedOverlay.hpp"
#include "orgs/NewOrganizationDialog.hpp"
#include "orgs/NoOrganizationView.hpp"
#include "orgs/NothingSharedView.hpp"
#include "orgs/PeopleScreen.hpp"
#include "referrals/ReferralsScreen.hpp"
#include "shell/ShellNeighbours.hpp"
#include "shell/Sidebar.hpp"
#include "shell/SignInUnreachableNote.hpp"
#include "streaming/window/StreamWindow.hpp"
#include "streaming/window/StreamWindowController.hpp"
#include "workspaces/WorkspaceScreen.hpp"

namespace quarro::app {

using namespace platform::ui;

// The first match wins, so the order matters: a missing organization outranks lost access, which
// outranks having no workspace. With no organization, billing gives noOrganization and settings
// gives page; with an organization but lost access, files gives accessLost while billing still
// gives page. screen() dereferences accessLost and currentOrg() on the strength of this answer, so
// loosening a condition here means adding a check there.
ShellScreen shellScreen(const AppShell& shell, AppTab tab) {
  if (shell.orgs().noOrganization.get() && tab != AppTab::settings) return ShellScreen::noOrganization;
  if (!isWorkspacePage(tab)) return ShellScreen::page;
  if (shell.accessLost.get()) return ShellScreen::accessLost;
  const auto& state = shell.model().state.get();
  // Having no active workspace counts only once the model has loaded; until then the ordinary page
  // is shown. Roles other than member get the page as well, even with no workspace.
  if (!shell.active() && state.isLoaded()) {
    auto org = shell.currentOrg();
    if (org && org->role == OrgRole::member) return ShellScreen::nothingShared;
  }
  return ShellScreen::page;
}

namespace {

using Shell = std::shared_ptr<AppShell>;

// A page's connect flow with its stream window; both live as long as the page.
struct StreamParts {
  std::shared_ptr<ConnectCoordinator> coordinator;
  std::shared_ptr<StreamWindowController> window;

  static StreamParts make(const ShellPageServices& pages) {
    StreamParts parts;
    // Either part may stay null. Without a factory, or when it returns null, there is no
    // coordinator, and a window is made only when there is both a coordinator to go with it and a
    // system to open it.
    if (pages.makeCoordinator) parts.coordinator = pages.makeCoordinator();
    if (parts.coordinator && pages.streamWindows)
      parts.window = std::make_shared<StreamWindowController>(*pages.streamWindows);
    return parts;
  }
  // Gives the page back unchanged unless both parts exist. streamWindow receives them by
  // reference, not as shared pointers, so the caller has to hold on to the StreamParts;
  // workspacePage does so through its holder.
  View wrap(View page) const {
    if (!coordinator || !window) return page;
    return streamWindow(std::move(page), *coordinator, *window);
  }
};

// None while no workspace is active; the pages receive that as an empty optional, not as an empty
// string.
std::optional<std::string> activeId(const AppShell& shell) {
  auto card = shell.active();
  return card ? std::optional<std::string>(card->id) : std::nullopt;
}

// Serves two tabs that differ only in the section; the id screen() puts on each page keeps their
// parts apart.
View workspacePage(Shell shell, ShellPageServices pages, WorkspaceSection section) {
  return Component(
      [shell, pages, section](BuildContext& ctx) -> View {
        struct Parts {
          StreamParts stream;
          std::shared_ptr<ShellNeighbours> neighbours;
        };
        // The state keeps an outer pointer whose target starts out null. The first build fills the
        // target and later builds find it filled, so the coordinator, window and neighbours
        // survive rebuilds. Filling it leaves the state's own value, the outer pointer, as it was.
        // The other pages and body() use the same arrangement.
        auto holder = ctx.state(std::make_shared<std::shared_ptr<Parts>>()).get();
        if (!*holder) {
          auto parts = std::make_shared<Parts>();
          // The stream parts come first because the neighbours are given their coordinator, which
          // is null when the page has none.
          parts->stream = StreamParts::make(pages);
          parts->neighbours = std::make_shared<ShellNeighbours>(
              ShellNeighbours::Services{.model = shell->sharedModel(),
                                        .machines = shell->sharedMachines(),
                                        .applications = shell->sharedApplications(),
                                        .auth = shell->auth,
                                        .coordinator = parts->stream.coordinator,
                                        .environment = shell->sharedEnvironment(),
                                        .main = shell->services().main});
          *holder = parts;
        }
        auto parts = *holder;
        auto org = shell->currentOrg();
        // The flag lives in the shell, not in this page's state, so it outlasts a change of tab.
        Binding<bool> create([shell] { return shell->showCreate.get(); },
                             [shell](bool v) { shell->showCreate = v; });
        // The screen takes plain pointers to the models, which belong to the shell, and to the
        // neighbours, which belong to parts. The holder and the captured shell are what keep them
        // alive.
        View page = parts->stream.wrap(
            WorkspaceScreen{shell->auth, &shell->model(), parts->neighbours.get(), activeId(*shell), section,
                            [auth = shell->auth] { auth->signOut(false); }, shell->services().main,
                            shell->currentOrgId(), &shell->orgs(), org, create});
        // The connect flow's failures, as the workspace page shows them.
        auto coordinator = parts->stream.coordinator;
        // Without a coordinator there is no error to bind to, and wrap() has already returned the
        // page as it was.
        if (!coordinator) return page;
        auto message = Binding<std::optional<std::string>>(
            [coordinator] { return coordinator->error.get(); },
            [coordinator](std::optional<std::string> text) { coordinator->error = std::move(text); });
        // The alert's text is worked out on each build, also while there is no error, hence the
        // empty fallback.
        return page.alert("Couldn't connect", alertBinding(message),
                          {AlertButton{"OK", ButtonRole::cancel, {}}}, coordinator->error->value_or(""));
      },
      "ShellWorkspacePage");
}

// Keeps its parts as workspacePage does but never calls wrap(); the coordinator and the window go
// to MachinesScreen as plain pointers, null when the services provide none.
View machinesPage(Shell shell, ShellPageServices pages) {
  return Component(
      [shell, pages](BuildContext& ctx) -> View {
        struct Parts {
          StreamParts stream;
          std::unique_ptr<WorkstationsListing> listing;
        };
        auto holder = ctx.state(std::make_shared<std::shared_ptr<Parts>>()).get();
        if (!*holder) {
          auto parts = std::make_shared<Parts>();
          parts->stream = StreamParts::make(pages);
          parts->listing = std::make_unique<WorkstationsListing>(shell->model());
          *holder = parts;
        }
        auto parts = *holder;
        auto id = activeId(*shell);
        // Belongs to the shell. The checkoutUrl closure holds this pointer alone, so it may be
        // called only while the shell lives; it turns a missing address into an empty string.
        auto* model = &shell->model();
        // The page opens its stream window itself while its coordinator presents.
        return MachinesScreen{
            .auth = shell->auth,
            .workspaces = parts->listing.get(),
            .machines = &shell->machines(),
            .workspaceId = id,
            .onSetUpWorkspace = [shell] { shell->selection = AppTab::workspace; },
            .connect = parts->stream.coordinator.get(),
            .checkoutUrl =
                [model](const std::string& workspace) { return model->checkoutUrl(workspace).value_or(""); },
            .myDeviceId = pages.myDeviceId,
            .main = shell->services().main,
            .tunnels = pages.tunnels,
            .applications = &shell->applications(),
            .streamWindow = parts->stream.window.get(),
            .terminal = pages.terminal,
            .refreshToken = pages.refreshToken};
      },
      "ShellMachinesPage");
}

// Makes a listing of its own over the shell's model. It is not shared with the machines page,
// whose listing goes away with that page.
View jobsPage(Shell shell) {
  return Component(
      [shell](BuildContext& ctx) -> View {
        auto holder = ctx.state(std::make_shared<std::shared_ptr<WorkstationsListing>>()).get();
        if (!*holder) *holder = std::make_shared<WorkstationsListing>(shell->model());
        return JobsScreen{shell->auth, holder->get(), &shell->machines(), activeId(*shell),
                          shell->services().main};
      },
      "ShellJobsPage");
}

View filesPage(Shell shell, ShellPageServices pages) {
  return Component(
      [shell, pages](BuildContext& ctx) -> View {
        auto holder = ctx.state(std::make_shared<std::shared_ptr<FilesCreditModel>>()).get();
        if (!*holder) *holder = std::make_shared<FilesCreditModel>(shell->model().clients());
        // FilesScreen gets something to call either way: without revealFiles it is a coroutine
        // that finishes at once and does nothing.
        auto reveal = pages.revealFiles ? pages.revealFiles
                                        : [](std::string) -> platform::dispatch::Async<void> { co_return; };
        return FilesScreen{shell->auth,      &shell->model(), holder->get(),
                           activeId(*shell), reveal,          shell->services().main};
      },
      "ShellFilesPage");
}

// Needs no holder, as it keeps nothing between builds. Workspace and organization are filled
// independently, so an organization with no active workspace still gives a scope, just without a
// workspace.
View billingPage(const Shell& shell, const ShellPageServices& pages) {
  std::optional<BillingWorkspace> workspace;
  if (auto card = shell->active())
    workspace = BillingWorkspace{card->id, AppShell::displayName(*card), card->slug, card->region};
  std::optional<BillingOrgScope> scope;
  if (auto org = shell->currentOrg()) scope = BillingOrgScope{org->id, org->name, org->role};
  return BillingScreen{shell->auth,
                       workspace,
                       scope,
                       [auth = shell->auth] { auth->signOut(false); },
                       pages.billing,
                       pages.prepaid,
                       shell->services().main};
}

View peoplePage(const Shell& shell, const Palette& p) {
  auto org = shell->currentOrg();
  // screen() has already dealt with noOrganization, so an organization that is still missing here
  // gets a spinner. The dereference further down relies on this return.
  if (!org) return ProgressView().tint(p.primary).fill().background(p.base100);
  std::vector<WorkspaceRef> workspaces;
  for (const auto& card : shell->orgWorkspaces())
    workspaces.push_back({card.id, AppShell::displayName(card)});
  return PeopleScreen{shell->auth, &shell->orgs(),   &shell->machines(),    *org,
                      workspaces,  activeId(*shell), shell->services().main};
}

View tabScreen(const Shell& shell, const ShellPageServices& pages, AppTab tab, const Palette& p) {
  // There is no default case, so a compiler can warn when a new AppTab has no page. The return
  // after the switch covers only values outside the enumerators.
  switch (tab) {
    case AppTab::workspace:
      return workspacePage(shell, pages, WorkspaceSection::workspace);
    case AppTab::snapshots:
      return workspacePage(shell, pages, WorkspaceSection::snapshots);
    case AppTab::machines:
      return machinesPage(shell, pages);
    case AppTab::jobs:
      return jobsPage(shell);
    case AppTab::files:
      return filesPage(shell, pages);
    case AppTab::billing:
      return billingPage(shell, pages);
    case AppTab::people:
      return peoplePage(shell, p);
    case AppTab::referrals:
      return ReferralsScreen{shell->auth, pages.account, pages.main};
    case AppTab::settings: {
      // Settings is the one tab shellScreen lets through without an organization. The name is then
      // left out even if currentOrg() still has an answer.
      bool none = shell->orgs().noOrganization.get();
      std::optional<std::string> orgName;
      if (!none)
        if (auto org = shell->currentOrg()) orgName = org->name;
      return pages.settings ? pages.settings(shell->auth, orgName, none) : View();
    }
  }
  return View();
}

View screen(const Shell& shell, const ShellPageServices& pages, AppTab tab, const Palette& p) {
  auto& orgs = shell->orgs();
  switch (shellScreen(*shell, tab)) {
    case ShellScreen::noOrganization:
      // Shares creating, createError and createOrg with the dialog in body(); this page passes
      // false as the second argument, the dialog true.
      return NoOrganizationView{orgs.creating.get(), orgs.createError.get(),
                                [shell] { shell->orgNameChanged(); },
                                [shell](std::string name) { shell->createOrg(std::move(name), false); }};
    case ShellScreen::accessLost: {
      // shellScreen answers accessLost only when this holds a value, which is what the dereference
      // rests on.
      auto lost = *shell->accessLost.get();
      return AccessLostView{lost.workspaceName, lost.orgName};
    }
    case ShellScreen::nothingShared: {
      // The same build has just found an organization here in shellScreen, so the result is
      // dereferenced without another check.
      auto org = *shell->currentOrg();
      return NothingSharedView{org.name, org.owners};
    }
    case ShellScreen::page:
      // Each tab's page is its own: coming back to a tab builds it afresh.
      return tabScreen(shell, pages, tab, p).id(std::string(rawValue(tab)));
  }
  return View();
}

}  // namespace

View AppShellView::body() const {
  // The builder captures a copy of the view, so it does not depend on this object still existing
  // when it runs.
  return Component(
      [v = *this](BuildContext& ctx) -> View {
        auto holder = ctx.state(std::make_shared<Shell>()).get();
        // auth, initialTab and services count only on this first build, while pages is read again
        // on each one. onMade is handed a shell that has not been started yet.
        if (!*holder) {
          *holder = std::make_shared<AppShell>(v.auth, v.initialTab, v.services);
          if (v.onMade) v.onMade(*holder);
        }
        Shell shell = *holder;
        auto& p = palette(ctx.environment());
        auto& orgs = shell->orgs();
        bool none = orgs.noOrganization.get();
        auto active = shell->active();
        bool lost = shell->accessLost.get().has_value();
        auto org = shell->currentOrg();
        std::optional<std::string> heading;
        if (!none && org) heading = org->name;
        // Narrower than scopedInert below. With an organization but no active workspace, a member
        // gets both flags and any other role only scopedInert. Lost access sets both, and having
        // no organization sets only scopedInert.
        bool workspaceInert = !none && (lost || (!active && org && org->role == OrgRole::member));
        auto auth = shell->auth;
        // Picking a tab writes shell->selection, the value screen() is given below, so the sidebar
        // keeps no selection of its own.
        View sidebar =
            Sidebar{.selection = Binding<AppTab>([shell] { return shell->selection.get(); },
                                                 [shell](AppTab tab) { shell->selection = tab; }),
                    .groups = shell->groups(),
                    .switchRow = none ? std::nullopt : shell->switchRow(),
                    .activeWorkspaceId = active ? std::optional<std::string>(active->id) : std::nullopt,
                    .currentOrgId = shell->currentOrgId(),
                    .orgHeading = heading,
                    .scopedInert = none || !active || lost,
                    .workspaceInert = workspaceInert,
                    .noOrganization = none,
                    .onSelectWorkspace = [shell](const std::string& id) { shell->selectWorkspace(id); },
                    .onSelectOrg = [shell](const std::string& id) { shell->selectOrg(id); },
                    .onNewWorkspace = [shell](const std::string& id) { shell->newWorkspace(id); },
                    .onNewOrganization = [shell] { shell->newOrganization(); },
                    .name = auth->displayName(),
                    .email = auth->email(),
                    .picture = auth->picture(),
                    .onSignOut = [auth] { auth->signOut(true); }};
        View page = screen(shell, v.pages, shell->selection.get(), p).fill();
        // The note is stacked above the page instead of replacing it, and the stack is filled
        // again because it now stands where the page did.
        if (auth->signInUnreachable())
          page =
              VStack(0, HAlign::leading,
                     std::vector<View>{SignInUnreachableNote{[auth] { auth->retrySignIn(); }}.body().padding(
                                           EdgeInsets{16, 32, 0, 32}),
                                       page})
                  .fill();
        View content =
            HStack(0, VAlign::center, std::vector<View>{sidebar, page}).fill().background(p.base100);
        // The dialog follows newOrg: a request in it brings the dialog up, and nullopt, written by
        // the dialog's own closure or through this binding, takes it away.
        Binding<std::optional<NewOrgRequest>> request(
            [shell] { return shell->newOrg.get(); },
            [shell](std::optional<NewOrgRequest> r) { shell->newOrg = r; });
        content = orgDialog<NewOrgRequest>(content, request, 440, [shell](const NewOrgRequest&) -> View {
          auto& o = shell->orgs();
          return NewOrganizationDialog{
              o.creating.get(), o.createError.get(), [shell] { shell->orgNameChanged(); },
              [shell] { shell->newOrg = std::nullopt; },
              [shell](std::string name) { shell->createOrg(std::move(name), true); }};
        });
        // Starting and stopping follow the content's appearing and disappearing, not the making of
        // the shell. Of a scene phase change, only the new phase is passed on.
        return content.onAppear([shell] { shell->start(); })
            .onDisappear([shell] { shell->stop(); })
            .onChange(ctx.environment().scenePhase, std::function<void(const ScenePhase&, const ScenePhase&)>(
                                                        [shell](const ScenePhase&, const ScenePhase& now) {
                                                          shell->scenePhaseChanged(now);
                                                        }));
      },
      "AppShell");
}

}  // namespace quarro::app
