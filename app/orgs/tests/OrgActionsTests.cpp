// Every organization and membership action against the fake orchestrator: what it sends, what it reloads,
// its sentence for each refusal, the name rule, the session check and the busy state of each action.
#include "OrgsTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace orgs_testing;

// Starts each test signed in, with Acme seeded and its people loaded, because the helpers below
// read the loaded people without checking for them.
class OrgActions : public OrgsModelTest {
 public:
  void SetUp() override {
    seedAcme(h.usOrgs);
    signIn();
    h.run(model->loadPeople(kAcme));
    // A fatal failure in SetUp keeps the test body from running, so person() and invitation() are
    // not reached without people.
    ASSERT_TRUE(model->people.get());
  }
  // Returns a copy, so a reload during an action does not change the value the caller holds. Acme
  // must still be in the model's list.
  Org acme() { return *model->org(kAcme); }
  OrgPerson person(const std::string& sub) {
    for (auto& p : model->people.get()->people)
      if (p.sub == sub) return p;
    // An unknown sub is reported without stopping the test, and the caller goes on with an empty
    // person.
    ADD_FAILURE() << sub;
    return {};
  }
  // Takes whichever invitation is first at the time of the call, so after a revoke it gives the
  // next one. It throws when the list is empty.
  OrgInvitation invitation() { return model->people.get()->invitations.at(0); }
  // Gives the body of the last request to the path on the US server, so it must be called before
  // another request to the same path.
  Doc body(const std::string& method, const std::string& path) {
    auto r = h.lastTo(h.us, method, path);
    EXPECT_TRUE(r) << method << " " << path;
    // Parse exceptions are turned off: a body that is not JSON then fails the comparison in the
    // test instead of ending it with a throw.
    return r ? Doc::parse(r->body, nullptr, false) : Doc();
  }
};

// One action of the table: how to run it, where it goes, and its own failure sentence.
struct ActionCase {
  std::string name;
  std::function<Async<bool>(OrgsViewModel&, OrgActions&)> run;
  // The pattern, with its wildcards, tells the fake which route to refuse, while the path is the
  // exact one the request must have reached.
  std::string method, pattern, path;
  std::string failure;
};

// Lets actions that return nothing share the table's Async<bool> type. The true means no more than
// that the action ended, so it cannot tell success from refusal. The operation is taken by value
// so that it lives in the coroutine's frame across the await.
Async<bool> flagged(Async<void> op) {
  co_await std::move(op);
  co_return true;
}

class OrgActionTable : public OrgActions {
 public:
  // The lambdas take the fixture as an argument and look up the organization, person or invitation
  // when the case runs, not when the table is built.
  std::vector<ActionCase> cases() {
    return {
        {"rename", [](auto& m, auto& t) { return m.renameOrg(t.acme(), "Acme Two"); }, "PATCH", "/v1/orgs/*",
         "/v1/orgs/org-acme", "Couldn't rename the organization. Try again."},
        {"leave", [](auto& m, auto& t) { return m.leave(t.acme()); }, "POST", "/v1/orgs/*/leave",
         "/v1/orgs/org-acme/leave", "Couldn't leave the organization. Try again."},
        {"delete", [](auto& m, auto& t) { return m.deleteOrg(t.acme(), "Acme"); }, "DELETE", "/v1/orgs/*",
         "/v1/orgs/org-acme", "Couldn't delete the organization. Try again."},
        {"transfer", [](auto& m, auto& t) { return m.transfer(t.acme(), "u-bea"); }, "POST",
         "/v1/orgs/*/transfer", "/v1/orgs/org-acme/transfer",
         "Couldn't transfer the organization. Try again."},
        {"invite",
         [](auto& m, auto&) { return m.invite(kAcme, "fay@acme.test", OrgRole::member, {"w-render"}); },
         "POST", "/v1/orgs/*/invitations", "/v1/orgs/org-acme/invitations",
         "Couldn't send the invitation. Try again."},
        {"resend", [](auto& m, auto& t) { return flagged(m.resend(kAcme, t.invitation())); }, "POST",
         "/v1/orgs/*/invitations/*/resend", "/v1/orgs/org-acme/invitations/inv-1/resend",
         "Couldn't resend the invitation. Try again."},
        {"revoke", [](auto& m, auto& t) { return flagged(m.revoke(kAcme, t.invitation())); }, "DELETE",
         "/v1/orgs/*/invitations/*", "/v1/orgs/org-acme/invitations/inv-1",
         "Couldn't revoke the invitation. Try again."},
        {"remove", [](auto& m, auto& t) { return m.remove(kAcme, t.person("u-dee")); }, "DELETE",
         "/v1/orgs/*/people/*", "/v1/orgs/org-acme/people/u-dee",
         "Couldn't remove dee@acme.test. Try again."},
        {"role",
         [](auto& m, auto& t) { return flagged(m.setRole(kAcme, t.person("u-bea"), OrgRole::owner)); }, "PUT",
         "/v1/orgs/*/people/*/role", "/v1/orgs/org-acme/people/u-bea/role",
         "Couldn't change the role. Try again."},
        {"workspaces",
         [](auto& m, auto& t) {
           return m.setWorkspaces(kAcme, t.person("u-bea"), {"w-render", "w-design"});
         },
         "PUT", "/v1/orgs/*/people/*/workspaces", "/v1/orgs/org-acme/people/u-bea/workspaces",
         "Couldn't change what Bea Lund can use. Try again."},
    };
  }
};

// Runs each of the ten actions against each of the five refusals. A refused action leaves the
// seeded data as it was, so all fifty runs can share one model.
TEST_F(OrgActionTable, RefusalsBecomeSentences) {
  struct Refusal {
    int status;
    std::string body;
    std::optional<std::string> sentence;  // the action's own when none
  };
  // A 401 has its own sentence. Otherwise the server's error text is shown with a capital and a
  // full stop, so "not while a machine runs" becomes "Not while a machine runs." An empty error,
  // an empty body and a body that is not JSON give no text, and the action's own sentence is used.
  std::vector<Refusal> refusals{
      {401, R"({"error":"unauthorized"})", "Session expired \u2014 please sign in again."},
      {409, R"({"error":"not while a machine runs"})", "Not while a machine runs."},
      {400, R"({"error":""})", std::nullopt},
      {500, "", std::nullopt},
      {503, "<html>busy</html>", std::nullopt},
  };
  for (auto& c : cases()) {
    for (auto& r : refusals) {
      // Cleared first, so a sentence left by the previous run cannot satisfy the check below.
      model->actionError = std::nullopt;
      auto peopleBefore = model->people.get()->people.size();
      auto listLoads = h.count(h.us, "GET", "/v1/orgs");
      h.usOrgs.refuse(c.method, c.pattern, r.status, r.body);
      bool ok = h.run(c.run(*model, *this));
      // These three go through flagged(), which returns true even after a refusal, so their result
      // is not checked and the sentence has to show the failure.
      bool flagless = c.name == "resend" || c.name == "revoke" || c.name == "role";
      if (!flagless) {
        EXPECT_FALSE(ok) << c.name << " " << r.status;
      }
      EXPECT_EQ(model->actionError.get(), r.sentence.value_or(c.failure)) << c.name << " " << r.status;
      EXPECT_FALSE(model->busy.get()) << c.name;
      EXPECT_TRUE(model->runningActions->empty()) << c.name;
      // A failed action reloads nothing and moves no choice.
      EXPECT_EQ(h.count(h.us, "GET", "/v1/orgs"), listLoads) << c.name;
      EXPECT_EQ(model->people.get()->people.size(), peopleBefore) << c.name;
      EXPECT_EQ(h.count(h.us, c.method, c.path) > 0, true) << c.name;
    }
  }
}

// The model under test never signs in, but the arguments come from the fixture's signed-in model,
// so each action gets a real organization, person or invitation and has just the session to stop
// it.
TEST_F(OrgActionTable, SignedOutActionsSendNothing) {
  for (auto& c : cases()) {
    OrgsViewModel fresh(h.services());
    // Counts requests to any path, so a reload sent without a session would be noticed as well as
    // the action itself.
    auto before = h.us.requests().size();
    h.run(c.run(fresh, *this));
    EXPECT_EQ(h.us.requests().size(), before) << c.name;
    EXPECT_FALSE(fresh.busy.get()) << c.name;
    // Without a session the action ends silently: there is no sentence to show.
    EXPECT_FALSE(fresh.actionError.get()) << c.name;
  }
}

// The steps build on each other through the fake's state, so their order matters: the invitation
// counts and the ids further down depend on what was sent before.
TEST_F(OrgActions, SuccessfulActionsSendTheirBodiesAndReload) {
  auto peopleLoads = [&] { return h.count(h.us, "GET", "/v1/orgs/org-acme/people"); };
  auto listLoads = [&] { return h.count(h.us, "GET", "/v1/orgs"); };

  // The baselines are taken again before each group, so each check is about the reloads of one
  // action.
  int people = peopleLoads(), list = listLoads();
  EXPECT_TRUE(h.run(model->setWorkspaces(kAcme, person("u-bea"), {"w-archive", "w-render"})));
  EXPECT_EQ(body("PUT", "/v1/orgs/org-acme/people/u-bea/workspaces"),
            Doc({{"workspace_ids", {"w-archive", "w-render"}}}));
  EXPECT_EQ(peopleLoads(), people + 1);
  // Changing someone's workspaces reloads the people but not the organization list; the role
  // change and the removal below reload both.
  EXPECT_EQ(listLoads(), list);
  EXPECT_EQ(person("u-bea").workspaces.size(), 2u);

  people = peopleLoads(), list = listLoads();
  h.run(model->setRole(kAcme, person("u-bea"), OrgRole::owner));
  EXPECT_EQ(body("PUT", "/v1/orgs/org-acme/people/u-bea/role"), Doc({{"role", "owner"}}));
  EXPECT_EQ(peopleLoads(), people + 1);
  EXPECT_EQ(listLoads(), list + 1);
  EXPECT_EQ(person("u-bea").role, OrgRole::owner);

  // The address goes out just as typed, with its leading space and capitals. An invited owner is
  // sent with no workspaces although two were passed in, while the member invited next keeps
  // theirs.
  EXPECT_TRUE(h.run(model->invite(kAcme, " Fay@Acme.test", OrgRole::owner, {"w-render", "w-design"})));
  EXPECT_EQ(body("POST", "/v1/orgs/org-acme/invitations"),
            Doc({{"email", " Fay@Acme.test"}, {"role", "owner"}, {"workspace_ids", Doc::array()}}));
  EXPECT_TRUE(h.run(model->invite(kAcme, "gus@acme.test", OrgRole::member, {"w-design", "w-render"})));
  EXPECT_EQ(body("POST", "/v1/orgs/org-acme/invitations")["workspace_ids"], Doc({"w-design", "w-render"}));
  // One seeded invitation and the two just sent make three.
  EXPECT_EQ(model->people.get()->invitations.size(), 3u);

  // This removes inv-1, the first in the list, so the resend that follows picks up inv-2.
  h.run(model->revoke(kAcme, invitation()));
  EXPECT_EQ(model->people.get()->invitations.size(), 2u);
  h.run(model->resend(kAcme, invitation()));
  EXPECT_TRUE(h.lastTo(h.us, "POST", "/v1/orgs/org-acme/invitations/inv-2/resend"));

  people = peopleLoads(), list = listLoads();
  EXPECT_TRUE(h.run(model->remove(kAcme, person("u-dee"))));
  EXPECT_EQ(peopleLoads(), people + 1);
  EXPECT_EQ(listLoads(), list + 1);
  EXPECT_EQ(model->people.get()->people.size(), 3u);
  EXPECT_FALSE(model->actionError.get());
}

// Each case is typed into createOrg, which must either refuse it with a sentence and send nothing,
// or send the trimmed name.
TEST_F(OrgActions, NameRule) {
  struct Case {
    std::string typed;
    std::optional<std::string> problem;
    std::string sent;
  };
  std::string eighty(80, 'a');
  // Each thumb with its skin tone is two code points and eight bytes but one character. Eighty of
  // them are 160 code points and 640 bytes and must still pass, and one more letter makes 81
  // characters and must not.
  std::string thumbs;
  for (int i = 0; i < 80; ++i) thumbs += "\U0001F44D\U0001F3FD";
  // The fourth case is 83 characters as typed and 80 once the spaces and the newline are gone, so
  // trimming has to come before counting.
  for (auto& c : std::vector<Case>{
           {"   \t\n", "Give the organization a name.", ""},
           {std::string(81, 'a'), "Use 80 characters or fewer.", ""},
           {thumbs + "x", "Use 80 characters or fewer.", ""},
           {"  " + eighty + "\n", std::nullopt, eighty},
           {thumbs, std::nullopt, thumbs},
       }) {
    auto creates = h.count(h.us, "POST", "/v1/orgs");
    bool ok = h.run(model->createOrg(c.typed));
    EXPECT_EQ(ok, !c.problem);
    // Also checks that an accepted name clears the sentence left by the refused case before it.
    EXPECT_EQ(model->createError.get(), c.problem);
    EXPECT_FALSE(model->creating.get());
    if (c.problem) {
      EXPECT_EQ(h.count(h.us, "POST", "/v1/orgs"), creates);
    } else {
      EXPECT_EQ(body("POST", "/v1/orgs"), Doc({{"name", c.sent}}));
    }
  }
  // Renaming uses the same rule but reports through the action sentence.
  model->createError = std::nullopt;
  EXPECT_FALSE(h.run(model->renameOrg(acme(), " ")));
  EXPECT_EQ(model->actionError.get(), "Give the organization a name.");
  EXPECT_FALSE(model->createError.get());
  EXPECT_FALSE(model->busy.get());
  // Signed out, the rule still speaks first.
  OrgsViewModel fresh(h.services());
  EXPECT_FALSE(h.run(fresh.createOrg("")));
  EXPECT_EQ(fresh.createError.get(), "Give the organization a name.");
  // An acceptable name gets past the rule and then stops at the missing session, with no sentence.
  EXPECT_FALSE(h.run(fresh.createOrg("Fine")));
  EXPECT_FALSE(fresh.createError.get());
  EXPECT_FALSE(fresh.creating.get());
}

TEST_F(OrgActions, CreatingSelectsTheNewOrganizationAfterTheReload) {
  bool sawSelectionChange = false;
  auto token = model->subscribe([&] {
    // Looks at the model at the moment of each notification: once the new id is selected, the list
    // must already hold that organization, or a view would be given a selection it cannot find.
    // Later notifications overwrite the flag, so the last one counts.
    if (model->selectedOrgId() && model->selectedOrgId()->starts_with("org-new"))
      sawSelectionChange = model->org(model->selectedOrgId()).has_value();
  });
  EXPECT_TRUE(h.run(model->createOrg(" Northwind ")));
  EXPECT_TRUE(sawSelectionChange);
  EXPECT_EQ(model->selectedOrgId(), "org-new-1");
  // The choice is also stored in the defaults, not just in the model.
  EXPECT_EQ(h.defaults.string(OrgsViewModel::currentOrgKey), "org-new-1");
  EXPECT_FALSE(model->busy.get());

  // The list reload fails: the new organization is selected all the same.
  h.usOrgs.refuse("GET", "/v1/orgs", 500);
  EXPECT_TRUE(h.run(model->createOrg("Second")));
  EXPECT_EQ(model->selectedOrgId(), "org-new-2");
}

// Creating reports through createError and leaves actionError alone. Unlike the actions in the
// table, a 401 here gives the general create sentence and not the one about the expired session.
TEST_F(OrgActions, CreateFailures) {
  for (auto [status, body, sentence] : std::vector<std::tuple<int, std::string, std::string>>{
           {401, R"({"error":"unauthorized"})", "Couldn't create the organization. Try again."},
           {409, R"({"error":"that name is taken"})", "That name is taken."},
           {500, "", "Couldn't create the organization. Try again."}}) {
    h.usOrgs.refuse("POST", "/v1/orgs", status, body);
    EXPECT_FALSE(h.run(model->createOrg("Acme")));
    EXPECT_EQ(model->createError.get(), sentence);
    EXPECT_FALSE(model->actionError.get());
    EXPECT_FALSE(model->creating.get());
  }
}

TEST_F(OrgActions, LeavingTheSelectedOrganizationFallsBackToTheOldDefault) {
  int accessChanges = 0;
  // The co_return makes the lambda a coroutine, which its Async<void> return type needs.
  model->onAccessChanged = [&]() -> Async<void> {
    ++accessChanges;
    co_return;
  };
  model->setSelectedOrgId(kAcme);
  EXPECT_TRUE(h.run(model->leave(acme())));
  // With the selected organization gone, the choice moves to org-home, and the access hook runs
  // once.
  EXPECT_EQ(model->selectedOrgId(), "org-home");
  EXPECT_FALSE(model->org(kAcme));
  EXPECT_EQ(accessChanges, 1);

  // Leaving an organization that is not selected keeps the choice.
  h.usOrgs.addOrg({{"id", "org-x"}, {"name", "X"}, {"role", "member"}});
  // Signing in again brings org-x into the model's list; the lookup on the next line is
  // dereferenced without a check.
  signIn();
  EXPECT_TRUE(h.run(model->leave(*model->org(std::string("org-x")))));
  EXPECT_EQ(model->selectedOrgId(), "org-home");
  EXPECT_EQ(accessChanges, 2);
}

TEST_F(OrgActions, DeleteNeedsTheNameAndNoWorkspaces) {
  // The name differs from "Acme" in its capital alone. It is still sent as typed, and the deletion
  // is refused.
  EXPECT_FALSE(h.run(model->deleteOrg(acme(), "acme")));
  EXPECT_EQ(model->actionError.get(), "The name does not match.");
  EXPECT_EQ(body("DELETE", "/v1/orgs/org-acme"), Doc({{"name", "acme"}}));
  // The right name gets past the first refusal and meets the second, about the workspaces. Neither
  // attempt takes Acme out of the list.
  EXPECT_FALSE(h.run(model->deleteOrg(acme(), "Acme")));
  EXPECT_EQ(model->actionError.get(), "Delete its workspaces first.");
  EXPECT_TRUE(model->org(kAcme));
}

TEST_F(OrgActions, TransferReloadsListPeopleAndAccess) {
  int accessChanges = 0;
  model->onAccessChanged = [&]() -> Async<void> {
    ++accessChanges;
    co_return;
  };
  // After the transfer Acme is still in the list, with the user as a member, and both new roles
  // are read from the reloaded model.
  EXPECT_TRUE(h.run(model->transfer(acme(), "u-bea")));
  EXPECT_EQ(body("POST", "/v1/orgs/org-acme/transfer"), Doc({{"to", "u-bea"}}));
  EXPECT_EQ(acme().role, OrgRole::member);
  EXPECT_EQ(person("u-bea").role, OrgRole::owner);
  EXPECT_EQ(accessChanges, 1);
}

TEST_F(OrgActions, EachActionHasItsOwnBusyState) {
  // The delay keeps this request open long enough for a second action to start and end while it
  // runs.
  h.usOrgs.delay("PUT", "/v1/orgs/*/people/*/workspaces", std::chrono::milliseconds{400});
  auto slow = h.start(model->setWorkspaces(kAcme, person("u-bea"), {}));
  // Waits until the slow action is under way; starting it does not wait for it to finish.
  h.drive([&] { return model->busy.get(); });
  EXPECT_TRUE(model->isRunning(OrgsViewModel::ActionKey::workspaces("u-bea")));
  h.run(model->resend(kAcme, invitation()));
  // The quick action ended; the slow one still runs, so the model is still busy.
  EXPECT_FALSE(model->isRunning(OrgsViewModel::ActionKey::resend("inv-1")));
  EXPECT_TRUE(model->isRunning(OrgsViewModel::ActionKey::workspaces("u-bea")));
  EXPECT_TRUE(model->busy.get());
  // The model stops being busy when the last running action ends, so the check has to wait for the
  // slow one.
  h.drive([&] { return slow.isFinished(); });
  EXPECT_FALSE(model->busy.get());
}

// The region passed in picks the server: the request goes to the EU fake, while the people of the
// organization are still reloaded from the US one.
TEST_F(OrgActions, WhoCanUseAWorkspaceGoesToItsRegion) {
  Doc people{{"owners", Doc::array({{{"sub", "u-me"}, {"role", "owner"}, {"you", true}}})},
             {"members", Doc::array({{{"sub", "u-bea"}, {"has_access", false}},
                                     {{"sub", "u-dee"}, {"has_access", true}}})}};
  h.euOrgs.setWorkspacePeople("w-eu", people);
  auto peopleLoads = [&] { return h.count(h.us, "GET", "/v1/orgs/org-acme/people"); };
  int before = peopleLoads();
  EXPECT_TRUE(h.run(model->setWorkspacePeople("w-eu", "eu-central-1", {"u-bea"}, kAcme)));
  EXPECT_EQ(h.count(h.eu, "PUT", "/v1/workstations/w-eu/people"), 1);
  EXPECT_EQ(Doc::parse(h.lastTo(h.eu, "PUT", "/v1/workstations/w-eu/people")->body),
            Doc({{"subs", {"u-bea"}}}));
  // Acme's people are the ones loaded, and a change in one of its workspaces can alter them, so
  // they are fetched again.
  EXPECT_EQ(peopleLoads(), before + 1);
  EXPECT_TRUE(h.euOrgs.workspacePeople("w-eu")["members"][0]["has_access"].get<bool>());
  // Another organization than the one whose people are loaded: no reload.
  EXPECT_TRUE(h.run(model->setWorkspacePeople("w-eu", "eu-central-1", {}, std::string("org-home"))));
  EXPECT_EQ(peopleLoads(), before + 1);

  // As with creating, a 401 gives the action's own sentence here and not the one about the expired
  // session.
  for (auto [status, body, sentence] : std::vector<std::tuple<int, std::string, std::string>>{
           {401, R"({"error":"unauthorized"})", "Couldn't change who can use this workspace. Try again."},
           {403, R"({"error":"owners only"})", "Owners only."},
           {500, "", "Couldn't change who can use this workspace. Try again."}}) {
    h.euOrgs.refuse("PUT", "/v1/workstations/*/people", status, body);
    EXPECT_FALSE(h.run(model->setWorkspacePeople("w-eu", "eu-central-1", {}, kAcme)));
    EXPECT_EQ(model->actionError.get(), sentence);
    EXPECT_FALSE(model->busy.get());
  }
  // Covers the whole test, the refused attempts included: none of them went to the US server.
  EXPECT_EQ(h.count(h.us, "PUT", "/v1/workstations/w-eu/people"), 0);
}

}  // namespace
}  // namespace quarro::app
