// The real main window, headless, against the fake orchestrator through every state the service can report:
// a reached spend cap (with the app's own defaults store) and a cap on prepaid credit, a machine limit, a
// workspace waiting for payment, access taken away, an organization that is gone, a workspace that vanished,
// a revoked token, a server error, malformed and empty bodies and a reply that never comes. Each time the
// window keeps working and shows the state in its own words.
#include <gtest/gtest.h>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "machines/tests/MachinesTestSupport.hpp"
#include "shell/tests/ShellTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace shell_testing;
using namespace platform::ui;
using VS = WorkstationsViewModel::ViewState;

const testing::Headers kJson{{"Content-Type", "application/json"}};

Doc acme(std::string role = "owner") {
  return {{"id", "org-a"}, {"name", "Acme"}, {"role", std::move(role)}};
}

Doc workspace(std::string id, std::string name, std::string status, std::string role = "owner") {
  return {
      {"id", std::move(id)}, {"name", std::move(name)}, {"status", std::move(status)}, {"org", acme(role)}};
}

class ShellStates : public ::testing::Test {
 protected:
  ShellHarness h;
  testing::FakeOrgs fakeOrgs{h.us};
  testing::FakeMachines machines{h.us};
  // A closed window's models, kept as the app keeps them: a request one of them started may still answer.
  // Before the shell, whose end hands its models here.
  std::vector<std::shared_ptr<void>> retired;
  std::shared_ptr<AppShell> shell;
  std::vector<std::string> opened;

  void SetUp() override { fakeOrgs.addOrg(acme()); }

  // The shell as the app builds it: the list model keeps what it prompted in the standard store.
  AppShellView view() {
    auto services = h.services();
    services.workspaces.defaults = WorkstationsViewModel::Services{}.defaults;
    services.workspaces.openUrl = [this](const std::string& url) { opened.push_back(url); };
    services.retire = [this](std::vector<std::shared_ptr<void>> models) {
      retired.insert(retired.end(), models.begin(), models.end());
    };
    return AppShellView{h.shellSession, AppTab::workspace, services, h.pages(),
                        [this](const std::shared_ptr<AppShell>& made) { shell = made; }};
  }
  std::unique_ptr<HeadlessHost> open() {
    auto host = std::make_unique<HeadlessHost>(
        h.main, h.clock, [this] { return View(view()); }, Size{1280, 800});
    host->settle();
    return host;
  }
  static bool shows(HeadlessHost& host, const std::string& text) {
    return host->find(Query::text(text)).has_value();
  }
  // Runs the window until it shows `text`. The service's no-organization notice comes through the app's
  // notification centre, which delivers on the process's main executor.
  bool comesToShow(HeadlessHost& host, const std::string& text) {
    return h.drive([&] {
      platform::dispatch::MainExecutor::shared().poll();
      host.settle();
      return shows(host, text);
    });
  }
  // The window still answers: the settings page opens and the workspace page comes back.
  void stillAnswers(HeadlessHost& host) {
    ASSERT_TRUE(host->click(Query::label("Settings")));
    host.settle();
    EXPECT_TRUE(shows(host, "Your account, security and preferences"));
    ASSERT_TRUE(shell);
    shell->selection = AppTab::workspace;
    host.settle();
  }
  // A list reporting a reached cap raises the prompt once; it closes, and the same reach is not raised again.
  void capReached(bool fixed, const std::string& title, const std::string& close) {
    auto reach = nextReach();
    Doc cap = {{"cap_cents", 5000},
               {"spent_cents", 5000},
               {"reached", true},
               {"reached_at", reach},
               {"fixed", fixed}};
    Doc body = {{"workstations", Doc::array({workspace("w1", "Render farm", "running")})},
                {"spend_cap", cap}};
    h.us.route("GET", "/v1/workstations", testing::Reply{200, kJson, body.dump()});
    auto host = open();
    ASSERT_TRUE(comesToShow(*host, title));
    EXPECT_EQ(platform::defaults::DefaultsStore::standard().integer("quarro.spendCapSeen.user-ada"), reach);
    ASSERT_TRUE((*host)->click(Query::label(close)));
    host->settle();
    EXPECT_FALSE(shows(*host, title));
    EXPECT_TRUE(shows(*host, "Render farm"));
    h.run(shell->model().load(h.shellSession));
    host->settle();
    EXPECT_FALSE(shows(*host, title));
    stillAnswers(*host);
  }
  // A reach later than any this test binary noted before.
  static std::int64_t nextReach() {
    auto seen = platform::defaults::DefaultsStore::standard().integer("quarro.spendCapSeen.user-ada");
    return seen.value_or(1000) + 1000;
  }
};

TEST_F(ShellStates, FailedListsShowTheirSentenceAndRetryBringsTheWorkspacesBack) {
  struct Case {
    const char* what;
    testing::Reply reply;
    std::string sentence;
    std::string action;
  };
  const std::string failed = "Couldn't load workspaces.";
  const Case cases[] = {
      {"server error", {500, kJson, R"({"error":"internal"})"}, failed, "Retry"},
      {"malformed body", {200, kJson, R"({"workstations":[{"id":)"}, failed, "Retry"},
      {"empty body", {200, kJson, ""}, failed, "Retry"},
      {"empty reply without a type", {200, {}, ""}, failed, "Retry"},
      {"a list of the wrong shape", {200, kJson, R"([{"id":"w1"}])"}, failed, "Retry"},
      // The service no longer takes the session's token.
      {"revoked token",
       {401, kJson, R"({"error":"unauthorized"})"},
       "Session expired \u2014 please sign in again.",
       "Sign in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShellHarness harness;
    testing::FakeOrgs orgs{harness.us};
    orgs.addOrg(acme());
    harness.us.route("GET", "/v1/workstations", c.reply);
    std::vector<std::shared_ptr<void>> kept;  // before the shell, whose end hands its models here
    std::shared_ptr<AppShell> made;
    auto services = harness.services();
    services.retire = [&kept](std::vector<std::shared_ptr<void>> models) {
      kept.insert(kept.end(), models.begin(), models.end());
    };
    HeadlessHost host(
        harness.main, harness.clock,
        [&] {
          return View(AppShellView{harness.shellSession, AppTab::workspace, services, harness.pages(),
                                   [&](const std::shared_ptr<AppShell>& s) { made = s; }});
        },
        {1280, 800});
    ASSERT_TRUE(harness.drive([&] {
      host.settle();
      return shows(host, c.sentence);
    })) << c.sentence;
    EXPECT_TRUE(host->find(Query::label(c.action)));
    if (c.reply.status == 401) {
      // "Sign in" ends the session that no longer counts, as an expiry rather than the user's sign-out.
      ASSERT_TRUE(host->click(Query::label("Sign in")));
      EXPECT_EQ(harness.shellSession->signOuts, std::vector<bool>{false});
      continue;
    }
    // The window lives: another page opens, and once the service answers again Retry shows the list.
    ASSERT_TRUE(host->click(Query::label("Settings")));
    host.settle();
    EXPECT_TRUE(shows(host, "Your account, security and preferences"));
    made->selection = AppTab::workspace;
    host.settle();
    harness.list({workspace("w1", "Render farm", "running")});
    ASSERT_TRUE(host->click(Query::label("Retry")));
    EXPECT_TRUE(harness.drive([&] {
      host.settle();
      return WorkstationsViewModel::cardsOf(*made->model().state) != nullptr && shows(host, "Render farm");
    }));
  }
}

TEST_F(ShellStates, AListThatNeverAnswersLeavesTheWindowLoadingAndWorking) {
  h.us.route("GET", "/v1/workstations", testing::Reply{.hang = true});
  auto host = open();
  ASSERT_TRUE(h.drive([&] { return h.us.requests().size() > 0 && shell; }));
  host->settle();
  EXPECT_TRUE(shell->model().state->isLoading());
  stillAnswers(*host);
  EXPECT_TRUE(shell->model().state->isLoading());
}

// One window per test: the prompt of a monthly cap, then of a cap on prepaid credit.
TEST_F(ShellStates, AReachedSpendCapIsPromptedOnceAndLeftAlone) {
  capReached(false, "You've reached your spend cap", "Not now");
}

TEST_F(ShellStates, ACapOnPrepaidCreditIsPromptedOnceAndLeftAlone) {
  capReached(true, "This account runs on credit", "Close");
}

TEST_F(ShellStates, AWorkspaceWaitingForPaymentOffersTheCheckout) {
  h.list({workspace("w1", "Render farm", "pending_payment")});
  auto host = open();
  ASSERT_TRUE(comesToShow(*host, "Finish payment"));
  ASSERT_TRUE((*host)->click(Query::label("Finish payment")));
  EXPECT_EQ(opened, std::vector<std::string>{"https://web.quarro.test/dashboard/checkout/w1?return=app"});
  stillAnswers(*host);
}

TEST_F(ShellStates, AMachineLimitIsExplainedWhereTheMachineWasResumed) {
  h.list({workspace("w1", "Render farm", "running")});
  machines.setLimit("w1", 1);
  machines.addMachine("w1", machines_testing::machine("gpu-1", "running"));
  machines.addMachine("w1", machines_testing::machine("gpu-2", "paused"));
  machines.refuse("resume", 409, R"({"code":"machine_limit","limit":1,"error":"one already runs"})");
  auto host = open();
  ASSERT_TRUE(h.drive([&] { return shell && WorkstationsViewModel::cardsOf(*shell->model().state); }));
  shell->selection = AppTab::machines;
  ASSERT_TRUE(comesToShow(*host, "gpu-2"));
  ASSERT_TRUE((*host)->click(Query::label("Resume")));
  EXPECT_TRUE(comesToShow(*host, "Your organization can run 1 machine at a time"));
  stillAnswers(*host);
}

TEST_F(ShellStates, AccessTakenAwayAndAVanishedWorkspaceShowTheAccessLostPage) {
  // A member's workspace leaves the list: the owners took it away.
  fakeOrgs.removeOrg("org-a");
  fakeOrgs.addOrg(acme("member"));
  h.list({workspace("w1", "Render farm", "running", "member"), workspace("w2", "Lab", "running", "member")});
  auto host = open();
  ASSERT_TRUE(comesToShow(*host, "Render farm"));
  h.list({workspace("w2", "Lab", "running", "member")});
  h.run(shell->model().load(h.shellSession));
  EXPECT_TRUE(comesToShow(*host, "You no longer have access to Render farm"));
  stillAnswers(*host);
}

TEST_F(ShellStates, AnOrganizationThatIsGoneLeavesTheNoOrganizationPage) {
  h.list({workspace("w1", "Render farm", "running")});
  auto host = open();
  ASSERT_TRUE(comesToShow(*host, "Render farm"));
  // The organization is deleted elsewhere; the service says so in its reply to the next list, and the
  // window reads the organizations again.
  fakeOrgs.removeOrg("org-a");
  h.us.route("GET", "/v1/workstations",
             testing::Reply{403, kJson, R"({"code":"no_org","error":"no organization"})"});
  h.run(shell->model().load(h.shellSession));
  EXPECT_TRUE(comesToShow(*host, "No organization yet"));
  stillAnswers(*host);
  EXPECT_TRUE(comesToShow(*host, "No organization yet"));
}

}  // namespace
}  // namespace quarro::app
