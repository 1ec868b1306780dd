// The sign-in screen a signed-out window shows, the workspace switcher open over the sidebar, and the
// signed-in main window: every tab's page beside the sidebar, the organization states that stand in for the
// workspace pages, and the new-organization dialog.
#include <memory>

#include "quarro/platform/net/Http.hpp"

#include "AppShotFeatures.hpp"
#include "ShotBilling.hpp"
#include "ShotMachines.hpp"
#include "apps/AppLogoTile.hpp"
#include "credit/CreditBilling.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "shell/AppShellView.hpp"
#include "shell/Sidebar.hpp"
#include "shell/SignInScreen.hpp"
#include "streaming/connect/ConnectCoordinator.hpp"

namespace quarro::testing::appshots {
namespace {

using platform::dispatch::Async;

// Reports a signed-in user under all circumstances: signing out does nothing, and a service that
// cannot be reached only changes `signInUnreachable`. That lets the workspace page be shown
// together with the note about the service.
class ShotShellSession : public app::ShellSession {
 public:
  // The account is copied, so the session does not depend on the shot context it was made from.
  ShotShellSession(const ShotAccount& account, bool unreachable)
      : account_(account), unreachable_(unreachable) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return account_.token; }
  std::string email() const override { return account_.email; }
  Async<void> refreshProfile() override { co_return; }
  void signOut(bool) override {}
  bool isSignedIn() const override { return true; }
  std::string subject() const override { return account_.userId; }
  std::string displayName() const override { return account_.name; }
  std::string picture() const override { return ""; }
  bool signInUnreachable() const override { return unreachable_; }

 private:
  ShotAccount account_;
  bool unreachable_ = false;
};

// What one rendering of the window owns (it goes with the rendering's host): its connection and defaults.
struct ShellWindow {
  // Declared before the logo cache so that it is destroyed after it: the cache holds a URL session
  // made from this client.
  std::unique_ptr<platform::net::HttpClient> http;
  platform::defaults::DefaultsStore defaults;  // in memory: no choice of organization carried over
  std::unique_ptr<app::AppLogoCache> logos;    // on this rendering's connection and executor
};

// The shell of the rendering under way, for the pages' `prepare`.
struct ShownShell {
  // Weak, so this record, which lives on in the registered shots, does not keep a shell alive once
  // its rendering is gone.
  std::weak_ptr<app::AppShell> shell;
  std::weak_ptr<app::ConnectCoordinator> coordinator;  // only on pages that ask for one
};

// The window on the fake, its requests under `prefix` (an organization state of its own), on `tab`.
std::function<std::function<ui::View()>(ShotContext&)> window(std::shared_ptr<ShownShell> shown,
                                                              std::string prefix, app::AppTab tab,
                                                              bool connectFlow = false,
                                                              bool signInUnreachable = false) {
  // Runs at each opening and makes a fresh connection, fresh defaults and a fresh session, so one
  // rendering leaves no client-side state to the next. What the renderings do share is the fake
  // orchestrator and `shown`.
  return [shown, prefix, tab, connectFlow, signInUnreachable](ShotContext& c) -> std::function<ui::View()> {
    // Billing data is put on the fakes only when the billing page itself is opened; the other tabs
    // do without it.
    if (tab == app::AppTab::billing) ensureBilling(c.fakes);
    // The view function captures this, which keeps the client, the defaults and the logos alive
    // for as long as the window can be built again.
    auto kept = std::make_shared<ShellWindow>();
    kept->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
    // Forgets the shell of the previous rendering, so a `prepare` cannot act on it if this window
    // has not made its own yet.
    shown->shell.reset();
    auto session = app::urlSession(*kept->http);
    kept->logos = std::make_unique<app::AppLogoCache>(app::AppLogoCache::Services{session, c.clock});
    auto root = c.fakes.orchestrator.baseUrl();
    // The prefix goes between the server's address and the request path: with "/no-org", a request
    // for "/v1/orgs" arrives as "/no-org/v1/orgs", which has its own route below. An empty prefix
    // leaves the common routes in use.
    auto base = [root, prefix](std::optional<std::string_view>) { return root + prefix; };
    // The workspace, machine, application and organization parts all get the same main executor or
    // clock, URL session and base address where they take one, so the whole window runs on the
    // shot's time and against one fake.
    app::AppShell::Services s;
    s.main = c.main;
    s.clock = c.clock;
    s.workspaces.clock = c.clock;
    s.workspaces.clients.session = session;
    s.workspaces.main = c.main;
    // The organizations below are given this same store, so both parts work from one set of saved
    // choices.
    s.workspaces.defaults = kept->defaults;
    s.workspaces.clients.baseUrl = base;
    // A fixed answer in place of measuring the regions, so the result does not vary with the
    // network the shots are taken on.
    s.workspaces.bestRegion = [](app::UrlSession) -> Async<std::string> {
      co_return std::string("us-east-1");
    };
    // Does nothing, so no browser is started from a picture.
    s.workspaces.openUrl = [](const std::string&) {};
    s.workspaces.webBaseUrl = "https://quarro.app";
    s.machines.main = c.main;
    s.machines.clock = c.clock;
    s.machines.clients.session = session;
    s.machines.clients.baseUrl = base;
    s.applications.main = c.main;
    s.applications.clock = c.clock;
    s.applications.clients.session = session;
    s.applications.clients.baseUrl = base;
    // Events are dropped here and for the shell below, so taking pictures reports no usage.
    s.applications.track = [](std::string, app::AnalyticsEvent::Params) {};
    s.orgs.defaults = kept->defaults;
    s.orgs.clock = c.clock;
    s.orgs.clients.session = session;
    s.orgs.clients.baseUrl = base;
    s.track = [](std::string, app::AnalyticsEvent::Params) {};
    // What the individual pages need beyond the shell's own services; it uses the same URL session
    // and base address.
    app::ShellPageServices pages;
    pages.main = c.main;
    pages.billing.clients.session = session;
    pages.billing.clients.baseUrl = base;
    pages.billing.webRoot = "https://quarro.app";
    // The credit feature's reader and cards, as the app hands them to the billing page.
    pages.billing.readCredit = app::CreditBilling::reader();
    pages.prepaid = app::CreditBilling::cards();
    pages.account.clients.session = session;
    pages.account.clients.baseUrl = base;
    // A constant, so the pages do not pick up an identity from the computer that takes the
    // pictures.
    pages.myDeviceId = "this-computer";
    // `makeCoordinator` is set only on request; the other windows keep its default.
    if (connectFlow) {
      // A connect flow that never reaches a host: the page only shows what it says.
      app::ConnectServices env;
      // Only the executor and the clock are filled in; the other connect services keep their
      // defaults.
      env.stream.main = c.main;
      env.stream.clock = c.clock;
      // `env` is captured by value because the shell calls this later, when the opener has already
      // returned.
      pages.makeCoordinator = [shown, env] {
        auto coordinator = std::make_shared<app::ConnectCoordinator>(env);
        // Only a weak reference is kept here. The shell receives the owning pointer, and with it
        // decides how long the coordinator lives.
        shown->coordinator = coordinator;
        return coordinator;
      };
    }
    auto auth = std::make_shared<ShotShellSession>(c.account(), signInUnreachable);
    // `s` and `pages` are captured as copies, so each build of the view starts from the same
    // services.
    return [kept, shown, auth, s, pages, tab] {
      // The callback records the shell as soon as the view has made it, which is how a `prepare`
      // gets hold of it. The logo cache enters the environment as a raw pointer and stays valid
      // through the captured `kept`.
      return ui::View(app::AppShellView{
                          auth, tab, s, pages,
                          [shown](const std::shared_ptr<app::AppShell>& made) { shown->shell = made; }})
          .environment<app::AppLogoCacheKey>(kept->logos.get());
    };
  };
}

// Kept apart from the window shots because it needs no server, session or shell: the sidebar is
// built alone, from literal data.
void addSwitcherShots(ShotRegistry& shots) {
  using Dot = app::WorkspaceOption::Dot;
  // The sidebar is opened by a click on its switch row, found by the label "Render farm". At that
  // moment the list is still closed, so the row of the same name inside it is not yet in the way.
  shots.add(
      {.name = "shell-switcher",
       .summary = "the workspace switcher open over the sidebar, with three organizations",
       .open =
           [](ShotContext&) {
             // The ids and names have to agree: `activeWorkspaceId` and `currentOrgId` point at
             // the first group's first workspace, the one the switch row names. The groups cover
             // an organization with two workspaces, one with none and one with a single workspace.
             return [] {
               app::Sidebar side{
                   .selection = ui::Binding<app::AppTab>::constant(app::AppTab::workspace),
                   .groups = {{"org-1",
                               "Analytical Engines",
                               true,
                               {{"ws-1", "Render farm", Dot::running, "2 machines running"},
                                {"ws-2", "Archive", Dot::quiet, "Paused"}}},
                              {"org-2", "Difference Works", true, {}},
                              {"org-3", "Looms Ltd", false, {{"ws-3", "Lab", Dot::quiet, "No machines"}}}},
                   .switchRow = app::SwitchRowLabel{"Render farm", "Analytical Engines", Dot::running},
                   .activeWorkspaceId = "ws-1",
                   .currentOrgId = "org-1",
                   .orgHeading = "Analytical Engines",
                   .name = "Ada Lovelace",
                   .email = "ada@example.com"};
               // The spacer takes the width that is left, so the sidebar keeps its place at the
               // leading edge as it does in the window.
               return ui::HStack(0, ui::VAlign::center, ui::View(side), ui::Spacer());
             };
           },
       .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::label("Render farm")); }});
}

// Adds a fixed 200 answer for GET on one exact path. For an organization state of its own, the
// path has to include that state's prefix.
void json(FakeOrchestrator& o, const std::string& path, std::string body) {
  o.route("GET", path, Reply{200, {{"Content-Type", "application/json"}}, std::move(body)});
}

}  // namespace

// Fills the shared fake first and registers the window shots after it, though they read the data
// only when opened. The routes without a prefix serve the ordinary windows; the prefixed ones at
// the end replace the organization and workspace lists for two special states.
void addShellShots(ShotRegistry& shots, ShotFakes& fakes) {
  addSwitcherShots(shots);
  // Stands alone, without an account, a connection or the shell.
  shots.add({.name = "shell-sign-in",
             .summary = "the sign-in screen of a signed-out window",
             .open = [](ShotContext&) {
               return [] { return ui::View(app::SignInScreen{.siteRoot = "https://quarro.app"}); };
             }});
  // The message is handed to the screen directly, so no sign-in is attempted.
  shots.add({.name = "shell-sign-in-error",
             .summary = "the sign-in screen after a failed sign-in",
             .open = [](ShotContext&) {
               return [] {
                 return ui::View(app::SignInScreen{
                     .lastError = "The sign-in service did not answer. Check your connection and try again.",
                     .siteRoot = "https://quarro.app"});
               };
             }});

  // The settings page shows in its own shots: it stands on the app's signed-in session.
  // The signed-in window reads the workspaces the other features put on the fake (a running "Render farm"
  // of the account's organization, with its machines, and two more) and the account's one organization.
  auto& o = fakes.orchestrator;
  // Its saved versions, the newest current, as the machines on it say.
  shotMachines(fakes).setEnvironment(
      "ws-render",
      {{"versions",
        {{{"version", 2}, {"completed", true}, {"created_at", "2025-12-12T09:00:00Z"}, {"used_gb", 38}},
         {{"version", 3},
          {"completed", true},
          {"created_at", "2025-12-22T16:20:00Z"},
          {"used_gb", 41},
          {"description", "CUDA 12.4 and the render scripts"}},
         {{"version", 4},
          {"completed", true},
          {"created_at", "2025-12-30T11:00:00Z"},
          {"used_gb", 44},
          {"description", "Blender 4.2 with the studio add-ons"}}}},
       {"retention", 5},
       {"current", 4}});
  // Render farm's applications: two installed and saved, one installing.
  json(o, "/v1/catalog/apps", R"({
    "categories":[{"id":"3d","name":"3D"},{"id":"ml","name":"Machine learning"}],
    "apps":[
      {"id":"blender","name":"Blender","category":"3d","summary":"3D creation suite","download":"1.1 GB",
       "logo_path":"/logos/blender.svg"},
      {"id":"cuda","name":"CUDA toolkit","category":"ml","summary":"GPU compilers and libraries"},
      {"id":"comfyui","name":"ComfyUI","category":"ml","summary":"Node graphs for image diffusion"}],
    "revision":"r1"})");
  // Has to agree with the data above: the ids are those of the catalog, and both saved
  // applications are in version 4, the one marked current among the saved versions. The row that
  // is installing matches the running operation, whose plan holds that same id.
  json(o, "/v1/workspaces/ws-render/applications", R"({
    "rows":[{"id":"blender","state":"saved","saved_in":4},{"id":"cuda","state":"saved","saved_in":4},
            {"id":"comfyui","state":"installing"}],
    "installed":["blender","cuda"],"unsaved":[],"capable":true,"current_version":4,
    "operations":[{"id":"op-2","status":"running","plan":["comfyui"],"current":"comfyui"}],
    "setup":{"apps_installed":true,"snapshot_saved":true}})");
  // Logos are fetched without the account's token, as from any web server.
  o.route(
      "GET", "/logos/blender.svg",
      Reply{200,
            {{"Content-Type", "image/svg+xml"}},
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">)"
            R"(<circle cx="10" cy="10" r="9" fill="#f08c28"/><circle cx="10" cy="10" r="4" fill="#2a6fb8"/>)"
            R"(</svg>)"});
  // One record is shared by all the window shots. It describes the window opened last, so a
  // `prepare` finds its own shell only because its window was opened just before.
  auto kept = std::make_shared<ShownShell>();
  // Plain pointers are enough, as the names and summaries are string literals that last as long as
  // the program.
  struct Tab {
    const char* name;
    app::AppTab tab;
    const char* summary;
  };
  // Each tab becomes a shot that only opens the window, with no prefix and no `prepare`. `window`
  // takes the tab by value, so nothing refers to the list once the loop is done.
  for (const auto& t :
       {Tab{"shell-workspace", app::AppTab::workspace, "the main window on the workspace page"},
        Tab{"shell-machines", app::AppTab::machines, "the main window on the machines page"},
        Tab{"shell-snapshots", app::AppTab::snapshots, "the main window on the snapshots page"},
        Tab{"shell-jobs", app::AppTab::jobs, "the main window on the jobs page"},
        Tab{"shell-files", app::AppTab::files, "the main window on the files page"},
        Tab{"shell-billing", app::AppTab::billing, "the main window on the billing page"},
        Tab{"shell-people", app::AppTab::people, "the main window on the people page"},
        Tab{"shell-referrals", app::AppTab::referrals, "the main window on the referrals page"}})
    shots.add({.name = t.name, .summary = t.summary, .open = window(kept, "", t.tab)});

  // The `false` leaves the connect flow out; the `true` after it makes the session report the
  // sign-in service as unreachable.
  shots.add({.name = "shell-sign-in-unreachable",
             .summary = "the workspace page under the note that the sign-in service cannot be reached",
             .open = window(kept, "", app::AppTab::workspace, false, true)});
  // Asks for the connect flow with the last `true`, since without it no coordinator would be
  // recorded for `prepare` to find.
  shots.add({.name = "shell-couldnt-connect",
             .summary = "the Couldn't connect alert over the workspace page after a connection failed",
             .open = window(kept, "", app::AppTab::workspace, true),
             .prepare = [kept](ShotContext&, ui::HeadlessHost&) {
               // The error is written into the coordinator without a connection being tried. If
               // the window has made no coordinator, the lock gives null and the page stays as it
               // is, without the alert.
               if (auto coordinator = kept->coordinator.lock())
                 coordinator->error = std::string("Couldn't connect to the session.");
             }});
  shots.add({.name = "shell-new-org",
             .summary = "the new-organization dialog over the dimmed main window",
             .open = window(kept, "", app::AppTab::workspace),
             .prepare = [kept](ShotContext&, ui::HeadlessHost&) {
               // Calls the shell directly instead of clicking through the sidebar, so the shot
               // does not depend on where that command sits. With no live shell the step is
               // skipped.
               if (auto shell = kept->shell.lock()) shell->newOrganization();
             }});
  shots.add({.name = "shell-new-workspace",
             .summary = "the create-workspace form over the dimmed main window, the sidebar under the dim",
             .open = window(kept, "", app::AppTab::workspace),
             .prepare = [kept](ShotContext&, ui::HeadlessHost&) {
               // Opens the form by the shell's own method, on the window that `open` has just
               // made.
               if (auto shell = kept->shell.lock()) shell->newWorkspace("");
             }});
  shots.add({.name = "shell-access-lost",
             .summary = "the access-lost page in place of the workspace page",
             .open = window(kept, "", app::AppTab::workspace),
             .prepare = [kept](ShotContext&, ui::HeadlessHost&) {
               // The loss is set as a finished state, with the workspace and organization names to
               // show; the server still lists the workspace.
               if (auto shell = kept->shell.lock())
                 shell->accessLost = app::AccessLost{"Render farm", "Analytical Engines"};
             }});

  // No organization: the list of organizations and of workspaces are empty.
  json(o, "/no-org/v1/orgs", R"({"orgs":[]})");
  // Both lists must be routed under the prefix, because requests from this window do not fall back
  // on the routes without it.
  json(o, "/no-org/v1/workstations", R"({"workstations":[]})");
  // The prefix has to be spelled as in the two routes above, or the window would not find them.
  shots.add({.name = "shell-no-organization",
             .summary = "the no-organization page with its form, in place of the workspace page",
             .open = window(kept, "/no-org", app::AppTab::workspace)});

  // A member of an organization that shares nothing with them.
  json(o, "/member/v1/orgs",
       R"({"orgs":[{"id":"org-babbage","name":"Difference Works","role":"member","workspaces":2,"people":3,
                   "owners":[{"sub":"user-charles","name":"Charles Babbage","email":"charles@example.com"}]}],
          "default_org_id":"org-babbage"})");
  // The organization above counts two workspaces, but this list for the member is empty. Together
  // they make the nothing-shared state, as opposed to having no organization at all.
  json(o, "/member/v1/workstations", R"({"workstations":[]})");
  // Uses the same tab as the no-organization shot; only the prefix, and so the two answers behind
  // it, leads to a different page.
  shots.add({.name = "shell-nothing-shared",
             .summary = "the nothing-shared page of a member, in place of the workspace page",
             .open = window(kept, "/member", app::AppTab::workspace)});
}

}  // namespace quarro::testing::appshots
