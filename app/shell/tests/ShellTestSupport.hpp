// The main window's state against two fake orchestrator regions over real sockets, on a main executor and a
// virtual clock of the test's own; cards, organizations and machines can also be set on the models directly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/testing/FakeMachines.hpp"
#include "quarro/testing/FakeWorkspaceWatch.hpp"

#include "orgs/tests/OrgsTestSupport.hpp"
#include "shell/AppShell.hpp"
#include "shell/AppShellView.hpp"

namespace quarro::app::shell_testing {

using orgs_testing::Doc;
using platform::dispatch::Async;

// A signed-in session that answers from plain fields, which a test may change at any moment.
// signOut records the call and clears `signedIn` but leaves `token` as it is, so validAccessToken
// still yields "tok" after a sign-out unless the test resets the field.
class TestShellSession : public ShellSession {
 public:
  bool signedIn = true;
  std::optional<std::string> token = std::string("tok");
  // One entry for each signOut call, holding its byUser: {false} means exactly one sign-out, and
  // not by the user's own choice.
  std::vector<bool> signOuts;

  Async<std::optional<std::string>> validAccessToken() override { co_return token; }
  std::string email() const override { return "ada@example.com"; }
  Async<void> refreshProfile() override { co_return; }
  void signOut(bool byUser) override {
    signOuts.push_back(byUser);
    signedIn = false;
  }
  bool isSignedIn() const override { return signedIn; }
  // The spend cap tests read the defaults key "quarro.spendCapSeen.user-ada", which ends in this
  // value, so the two have to change together.
  std::string subject() const override { return "user-ada"; }
  std::string displayName() const override { return "Ada Lovelace"; }
  std::string picture() const override { return ""; }
};

inline WorkstationCardData card(std::string id, std::optional<std::string> name = std::nullopt,
                                WorkstationStatus status = WorkstationStatus::running,
                                std::optional<WorkspaceOrgRef> org = std::nullopt) {
  WorkstationCardData c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.status = status;
  c.org = std::move(org);
  return c;
}

inline WorkspaceOrgRef ref(std::string id, std::string name, OrgRole role = OrgRole::owner) {
  return WorkspaceOrgRef{std::move(id), std::move(name), role};
}

inline Org org(std::string id, std::string name, OrgRole role = OrgRole::owner) {
  Org o;
  o.id = std::move(id);
  o.name = std::move(name);
  o.role = role;
  return o;
}

// Adds the shell's own fakes to the organizations harness. The services it hands out point back at
// the harness through the HTTP client, the fake servers and the event log, so it has to outlive
// each shell built from them.
class ShellHarness : public orgs_testing::OrgsHarness {
 public:
  // The servers and the main executor belong to the base class, which is complete before these
  // members are built on them.
  ShellHarness() : usWatch(us), euWatch(eu), usMachines(us), shellHttp_(main.executor()) {}

  AppShell::Services services() {
    AppShell::Services s;
    s.main = main;
    s.clock = clock;
    auto session = urlSession(shellHttp_);
    std::string usUrl = us.baseUrl(), euUrl = eu.baseUrl();
    // Only "eu-central-1" leads to the second server; no region, or one the harness does not know,
    // falls to the US one. The addresses are captured as copies, so the function does not reach
    // back into the harness.
    auto base = [usUrl, euUrl](std::optional<std::string_view> region) {
      return region && *region == "eu-central-1" ? euUrl : usUrl;
    };
    s.workspaces.clock = clock;
    s.workspaces.clients.session = session;
    s.workspaces.main = main;
    // The harness's own store, so what one test notes as seen stays out of the standard store. A
    // test that wants the app's real store replaces this field after the call.
    s.workspaces.defaults = defaults;
    s.workspaces.bestRegion = [](UrlSession) -> Async<std::string> { co_return std::string("us-east-1"); };
    // Links are dropped by default; a test that checks what was opened puts its own recorder here.
    s.workspaces.openUrl = [](const std::string&) {};
    s.workspaces.webBaseUrl = "https://web.quarro.test";
    s.workspaces.clients.baseUrl = base;
    s.machines.main = main;
    s.machines.clock = clock;
    s.machines.clients.session = session;
    s.machines.clients.baseUrl = base;
    s.applications.main = main;
    s.applications.clock = clock;
    s.applications.clients.session = session;
    s.applications.clients.baseUrl = base;
    s.applications.track = [](std::string, AnalyticsEvent::Params) {};
    // The base must be named: this method hides the one it inherits.
    s.orgs = OrgsHarness::services();
    // Keeps each event as its name, a space and its screen, so "open" with the screen "jobs"
    // becomes "open jobs". Without a screen the entry still ends in the space. The value must hold
    // a string, otherwise std::get throws.
    s.track = [this](std::string name, AnalyticsEvent::Params params) {
      std::string screen;
      if (auto it = params.find("screen"); it != params.end()) screen = std::get<std::string>(it->second);
      events.push_back(name + " " + screen);
    };
    return s;
  }

  // The pages' services on the same fakes.
  ShellPageServices pages() {
    ShellPageServices p;
    p.main = main;
    auto session = urlSession(shellHttp_);
    std::string usUrl = us.baseUrl();
    // The pages talk to the US server whatever region they ask for, unlike the shell's own
    // services above.
    auto base = [usUrl](std::optional<std::string_view>) { return usUrl; };
    p.billing.clients.session = session;
    p.billing.clients.baseUrl = base;
    p.billing.webRoot = "https://web.quarro.test";
    p.account.clients.session = session;
    p.account.clients.baseUrl = base;
    p.myDeviceId = "this-computer";
    // The settings page stands on the app's own session, which the harness does not have.
    p.settings = [](std::shared_ptr<ShellSession>, std::optional<std::string>, bool) {
      // Tests look for exactly this sentence to tell that the settings page has opened.
      return platform::ui::Text("Your account, security and preferences");
    };
    return p;
  }

  // Every shell made here shares `shellSession`, so a sign-out through one of them shows in the
  // others too.
  std::shared_ptr<AppShell> make(AppTab tab = AppTab::workspace) {
    return std::make_shared<AppShell>(shellSession, tab, services());
  }

  // The list reply of the US region.
  void list(const std::vector<Doc>& workstations) {
    // Starting from an explicit array makes an empty list go out as [], which is still a list of
    // the right shape.
    Doc body = {{"workstations", Doc::array()}};
    for (const auto& w : workstations) body["workstations"].push_back(w);
    // Calling this again changes what the next request gets, which is how a test makes a workspace
    // disappear while the window is open.
    us.route("GET", "/v1/workstations",
             testing::Reply{200, {{"Content-Type", "application/json"}}, body.dump()});
  }

  testing::FakeWorkspaceWatch usWatch, euWatch;
  testing::FakeMachines usMachines;
  std::shared_ptr<TestShellSession> shellSession = std::make_shared<TestShellSession>();
  std::vector<std::string> events;

 private:
  // Declared last and so destroyed first: the client is gone before the fakes it talks to.
  platform::net::HttpClient shellHttp_;
};

// Sets the loaded list directly.
inline void setCards(AppShell& shell, std::vector<WorkstationCardData> cards) {
  using VS = WorkstationsViewModel::ViewState;
  // Replaces the whole state without any request; a later load of the model can overwrite it.
  shell.model().state = VS::loaded(std::move(cards));
}

// Gives one workspace a loaded list with one machine per status. An empty `statuses` still counts
// as loaded, just without machines.
inline void setMachines(AppShell& shell, const std::string& workspace, std::vector<std::string> statuses) {
  // Works on a copy of the whole map and assigns it back at the end, so the other workspaces keep
  // their machines and the model sees a single change.
  auto all = shell.machines().byWorkspace.get();
  MachinesViewModel::Workspace slice;
  slice.state = MachinesViewModel::ReadState::loaded({});
  int n = 0;
  for (auto& status : statuses) {
    MachineView view;
    // Numbers start at 1: workspace "w1" with {"running", "paused"} gets "w1-m1" and "w1-m2", in
    // that order.
    view.machine.id = workspace + "-m" + std::to_string(++n);
    view.machine.workspaceId = workspace;
    view.machine.name = view.machine.id;
    view.machine.status = status;
    slice.machines.push_back(view);
  }
  all[workspace] = slice;
  shell.machines().byWorkspace = all;
}

}  // namespace quarro::app::shell_testing
