// The account section's model: the display name, the deletion plan and its sentences, and the deletion run
// against two fake orchestrator regions and the fake user pool, with a failure injected at each step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "quarro/testing/FakeAccount.hpp"

#include "account/AccountViewModel.hpp"
#include "account/tests/AccountTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;
using Json = nlohmann::json;

// `owners` takes bare subjects and wraps each in a PersonRef. Left out, the organization lists no
// owner, whatever `role` says.
Org org(std::string id, std::string name, OrgRole role, std::int64_t people,
        std::vector<std::string> owners = {}, bool signup = false) {
  Org o;
  o.id = std::move(id);
  o.name = std::move(name);
  o.role = role;
  o.people = people;
  o.signup = signup;
  for (auto& sub : owners) o.owners.push_back(PersonRef{sub});
  return o;
}

// Keeps the order of the list, so comparisons against it check order as well as content.
std::vector<std::string> namesOf(const std::vector<Org>& orgs) {
  std::vector<std::string> out;
  for (auto& o : orgs) out.push_back(o.name);
  return out;
}

using Names = std::vector<std::string>;

// The people count decides first: 0 or 1 dooms the organization whatever the role. With others in
// it, a member leaves, and so does an owner who has a co-owner. An owner with no other owner
// listed blocks the deletion, which covers "Ownerless": it has 2 people and an empty owner list.
TEST(AccountDeletionPlan, SortsEachOrganizationByTheFirstRuleThatFits) {
  const auto owner = OrgRole::owner, member = OrgRole::member;
  AccountDeletionPlan plan(
      {
          org("o1", "Solo", owner, 1, {"u-ada"}),
          org("o2", "Lonely member", member, 1, {"u-bo"}),  // the people count is tested first
          org("o3", "Co-owned", owner, 3, {"u-ada", "u-bo"}),
          org("o4", "Guest", member, 3, {"u-bo"}),
          org("o5", "Mine", owner, 3, {"u-ada"}),
          org("o6", "Empty", owner, 0, {}),
          org("o7", "Ownerless", owner, 2, {}),
      },
      "u-ada");
  EXPECT_EQ(namesOf(plan.doomed), (Names{"Solo", "Lonely member", "Empty"}));
  EXPECT_EQ(namesOf(plan.leave), (Names{"Co-owned", "Guest"}));
  EXPECT_EQ(namesOf(plan.blocking), (Names{"Mine", "Ownerless"}));
}

TEST(AccountDeletionPlan, WordsTheDialogForOneOrSeveralOrganizations) {
  const auto owner = OrgRole::owner, member = OrgRole::member;
  auto a = org("a", "A", owner, 1), b = org("b", "B", owner, 1), c = org("c", "C", owner, 1);
  auto sharedA = org("sa", "Studio", member, 4), sharedB = org("sb", "Lab", member, 2);
  auto mineA = org("ma", "A", owner, 2, {"u-ada"}), mineB = org("mb", "B", owner, 5, {"u-ada"});
  // A refusal of nullopt means nothing blocks the deletion. The note concerns only organizations
  // the user leaves, so it is absent when there are none.
  struct Case {
    std::vector<Org> orgs;
    std::optional<std::string> refusal;
    Names lines;
    std::optional<std::string> note;
  };
  // The pairs check singular against plural wording and the joining of names, as in "A, B and C".
  // In the last case two organizations are called A: the refusal means mineA, while the line below
  // it means the one-person `a`. It also shows that a blocked plan still describes what would be
  // deleted.
  const std::vector<Case> cases = {
      {{}, std::nullopt, {}, std::nullopt},
      {{a},
       std::nullopt,
       {"A goes with its workspaces, machines and disks: nobody else is in it."},
       std::nullopt},
      {{a, b, c},
       std::nullopt,
       {"A, B and C go with their workspaces, machines and disks: nobody else is in them."},
       std::nullopt},
      {{sharedA},
       std::nullopt,
       {"You are taken out of Studio. Its workspaces stay, and so does what you started there."},
       "Studio's owners get an email saying you are no longer in it."},
      {{a, b, sharedA, sharedB},
       std::nullopt,
       {"A and B go with their workspaces, machines and disks: nobody else is in them.",
        "You are taken out of Studio and Lab. Their workspaces stay, and so does what you started there."},
       "Their owners get an email saying you are no longer in them."},
      {{mineA},
       "You own A, which other people are in. Make someone else its owner on People, then delete your "
       "account.",
       {},
       std::nullopt},
      {{mineA, a, mineB},
       "You own A and B, which other people are in. Make someone else their owner on People, then delete "
       "your "
       "account.",
       {"A goes with its workspaces, machines and disks: nobody else is in it."},
       std::nullopt},
  };
  for (const auto& c : cases) {
    AccountDeletionPlan plan(c.orgs, "u-ada");
    EXPECT_EQ(plan.refusal(), c.refusal);
    EXPECT_EQ(plan.confirmationLines(), c.lines);
    EXPECT_EQ(plan.ownersNote(), c.note);
  }
}

class AccountTest : public ::testing::Test {
 protected:
  // Declared before the model, whose services come from it.
  AccountHarness h;
  AccountViewModel model{h.services()};
};

// The cases share one model, session and pool, so the successful save comes last and the checks
// after the loop cover the whole run.
TEST_F(AccountTest, SavesTheTrimmedNameAndRereadsTheProfile) {
  struct Case {
    std::string typed;
    std::function<void()> arrange;
    AccountViewModel::Status status;
    // The name the pool was sent, whether or not it accepted it: the refused and dropped requests
    // both count as "Ada". It is nullopt when the model stopped before sending.
    std::optional<std::string> saved;
  };
  const std::vector<Case> cases = {
      {" \n\t ", [] {}, {"Enter a name.", true}, std::nullopt},
      {"Ada", [&] { h.session->token.reset(); }, {"Sign in again.", true}, std::nullopt},
      {"Ada",
       [&] {
         h.pool.refuse("UpdateUserAttributes", 400,
                       R"({"__type":"InvalidParameterException",)"
                       R"("message":"Name is too long."})");
       },
       {"Name is too long.", true},
       "Ada"},
      {"Ada",
       [&] { h.pool.drop("UpdateUserAttributes"); },
       {"Network error. Please try again.", true},
       "Ada"},
      {"  Ada Lovelace\n", [] {}, {"Saved.", false}, "Ada Lovelace"},
  };
  for (const auto& c : cases) {
    // An earlier case may have taken the token away. This has to come before arrange(), or it
    // would undo the case that removes it.
    h.session->token = kToken;
    // Keeps the previous case's request from being read as this one's.
    h.pool.server().clearRequests();
    c.arrange();
    h.run(model.saveName(c.typed, h.session));
    EXPECT_EQ(*model.nameStatus, std::optional(c.status)) << c.typed;
    EXPECT_FALSE(*model.savingName);
    std::optional<std::string> sent;
    for (auto& r : h.pool.requests())
      sent = Json::parse(r.body)["UserAttributes"][0]["Value"].get<std::string>();
    EXPECT_EQ(sent, c.saved) << c.typed;
  }
  EXPECT_EQ(h.pool.attribute(kToken, "name"), "Ada Lovelace");
  // One refresh over all the cases: the saves that failed did not reread the profile.
  EXPECT_EQ(h.session->profileRefreshes, 1);
}

// Steps through one model so that each result can be compared with the state left by the step
// before.
TEST_F(AccountTest, TheRefusalAndTheCheckFollowTheOrganizationList) {
  // Three people and the user as sole owner, so this organization blocks the deletion.
  h.usOrgs.addOrg({{"id", "org-mine"},
                   {"name", "Mine"},
                   {"role", "owner"},
                   {"people", 3},
                   {"owners", Json::array({{{"sub", "u-ada"}}})}});
  const std::string refusal =
      "You own Mine, which other people are in. Make someone else its owner on People, then delete your "
      "account.";

  // The first load uses up this failure; the second one, with nothing reset, gets the list.
  h.usOrgs.refuse("GET", "/v1/orgs", 500);
  h.run(model.loadDeletionRefusal(h.session));
  EXPECT_EQ(*model.deletionRefusal, std::nullopt);  // silent
  h.run(model.loadDeletionRefusal(h.session));
  EXPECT_EQ(*model.deletionRefusal, refusal);
  EXPECT_FALSE(model.canDeleteAccount());

  // An empty result has two meanings. Here the deletion is refused, so the reason is in
  // deletionRefusal and deleteError stays empty; further down the check itself fails and
  // deleteError says so.
  EXPECT_EQ(h.run(model.checkDeletion(h.session)), std::nullopt);
  EXPECT_EQ(*model.deletionRefusal, refusal);
  EXPECT_EQ(*model.deleteError, std::nullopt);

  h.usOrgs.refuse("GET", "/v1/orgs", 500);
  EXPECT_EQ(h.run(model.checkDeletion(h.session)), std::nullopt);
  EXPECT_EQ(*model.deleteError, "Couldn't delete the account. Try again.");
  EXPECT_FALSE(*model.checkingDeletion);

  h.session->token.reset();
  EXPECT_EQ(h.run(model.checkDeletion(h.session)), std::nullopt);
  EXPECT_EQ(*model.deleteError, "Sign in again.");
  // With no token this load keeps the refusal already known instead of clearing it, while the
  // check above reported the missing session.
  h.run(model.loadDeletionRefusal(h.session));
  EXPECT_EQ(*model.deletionRefusal, refusal);
}

TEST_F(AccountTest, TheCheckGivesThePlanWhenNothingBlocks) {
  // No owners are listed, yet one person is enough to put it among the doomed.
  h.usOrgs.addOrg({{"id", "org-solo"}, {"name", "Solo"}, {"role", "owner"}, {"people", 1}});
  auto plan = h.run(model.checkDeletion(h.session));
  // Ends the test here if there is no plan, since the next line dereferences it.
  ASSERT_TRUE(plan);
  EXPECT_EQ(namesOf(plan->doomed), Names{"Solo"});
  EXPECT_EQ(*model.deletionRefusal, std::nullopt);
  EXPECT_TRUE(model.canDeleteAccount());
}

// The account most deletion tests use: Ada leaves Studio and Lab, and her own Solo (in the EU) and Home (made
// at sign-up, the default organization) go with their workspaces.
struct DeletionWorld {
  // Comes first because the fake accounts and the model below are built from it.
  AccountHarness h;
  testing::FakeAccount usAccount{h.us};
  testing::FakeAccount euAccount{h.eu};
  AccountViewModel model{h.services()};

  DeletionWorld() {
    h.us.requireToken(kToken);
    h.eu.requireToken(kToken);
    auto others = Json::array({{{"sub", "u-bo"}}});
    // A plain member among 4 people, so the user leaves it.
    h.usOrgs.addOrg(
        {{"id", "org-studio"}, {"name", "Studio"}, {"role", "member"}, {"people", 4}, {"owners", others}});
    h.usOrgs.addOrg({{"id", "org-solo"}, {"name", "Solo"}, {"role", "owner"}, {"people", 1}});
    // The user owns it together with someone else, so it is left and not deleted.
    h.usOrgs.addOrg({{"id", "org-lab"},
                     {"name", "Lab"},
                     {"role", "owner"},
                     {"people", 2},
                     {"owners", Json::array({{{"sub", "u-ada"}}, {{"sub", "u-bo"}}})}});
    // The sign-up organization: the run below expects no delete request of its own for it.
    h.usOrgs.addOrg(
        {{"id", "org-home"}, {"name", "Home"}, {"role", "owner"}, {"people", 1}, {"signup", true}});
    h.usOrgs.setDefaultOrg("org-home");
    // Listed by the US region but placed in the EU, so its delete request must go to the EU fake,
    // which is given the same id below.
    usAccount.addWorkstation({{"id", "w-render"},
                              {"name", "Render farm"},
                              {"status", "running"},
                              {"region", "eu-central-1"},
                              {"org", {{"id", "org-solo"}, {"name", "Solo"}}}});
    // Belongs to Studio, which is only left, so no delete request may name it.
    usAccount.addWorkstation({{"id", "w-shared"},
                              {"name", "Shared"},
                              {"status", "running"},
                              {"org", {{"id", "org-studio"}, {"name", "Studio"}}}});
    // Names no organization, so it stands for one in the default organization, Home. The empty
    // region sends its deletion to the US fake.
    usAccount.addWorkstation({{"id", "w-notes"}, {"name", "Notes"}, {"status", "paused"}, {"region", ""}});
    euAccount.addWorkstation({{"id", "w-render"}, {"name", "Render farm"}, {"status", "running"}});
  }
};

TEST(AccountDeletion, RunsEveryStepInOrderAndSignsOut) {
  DeletionWorld w;
  w.h.run(w.model.deleteAccount(w.h.session));
  EXPECT_EQ(*w.model.deleteError, std::nullopt);
  // Both leaves come before the first deletion, and the account goes after the workspaces and
  // Solo. The order is checked within a region, not between the two.
  EXPECT_EQ(AccountHarness::calls(w.h.us), (Names{
                                               "GET /v1/orgs",
                                               "POST /v1/orgs/org-studio/leave",
                                               "POST /v1/orgs/org-lab/leave",
                                               "GET /v1/workstations",
                                               "DELETE /v1/workstations/w-notes",
                                               "DELETE /v1/orgs/org-solo",
                                               "DELETE /v1/account",
                                           }));
  EXPECT_EQ(AccountHarness::calls(w.h.eu), Names{"DELETE /v1/workstations/w-render"});
  // The list above has already shown that this request exists, so the loop can't pass by finding
  // nothing.
  for (auto& r : w.h.us.requests()) {
    if (r.method == "DELETE" && r.path == "/v1/orgs/org-solo") {
      EXPECT_EQ(Json::parse(r.body), (Json{{"name", "Solo"}}));
    }
  }
  EXPECT_EQ(w.h.pool.targets(), Names{"DeleteUser"});
  EXPECT_FALSE(w.h.pool.userExists(kToken));
  EXPECT_TRUE(w.usAccount.accountDeleted());
  // The false is `byUser`: the deletion ends the session, not a sign-out the user chose.
  EXPECT_EQ(w.h.session->signOuts, std::vector<bool>{false});
  EXPECT_FALSE(*w.model.deleting);
}

// The steps fall into two kinds. A failed token, listing, leave or account deletion stops the run
// with an error. A failed workspace list, workspace or organization deletion doesn't: the account
// still goes, and the failure is told only if a later step stops the run.
TEST(AccountDeletion, AFailureAtEachStepSaysWhatIsAlreadyGone) {
  const std::string tryAgain = "Couldn't delete the account. Try again.";
  struct Case {
    std::string name;
    std::function<void(DeletionWorld&)> inject;
    std::optional<std::string> error;
    // Also stands for the user being gone from the pool; the loop checks both against it.
    bool signedOut;
    // Concerns the orchestrator's account alone, which can be gone while the sign-in remains.
    bool accountDeleted;
  };
  const std::vector<Case> cases = {
      {"no session", [](DeletionWorld& w) { w.h.session->token.reset(); }, "Sign in again.", false, false},
      {"organization list", [](DeletionWorld& w) { w.h.usOrgs.refuse("GET", "/v1/orgs", 500); }, tryAgain,
       false, false},
      {"first leave", [](DeletionWorld& w) { w.h.usOrgs.refuse("POST", "/v1/orgs/*/leave", 500); }, tryAgain,
       false, false},
      {"second leave",
       [](DeletionWorld& w) {
         // The first leave gets this success and the second the 403 below, so exactly one
         // organization has been left when the run stops. The 403's own text isn't shown.
         w.h.usOrgs.refuse("POST", "/v1/orgs/*/leave", 200, "{}", 1);
         w.h.usOrgs.refuse("POST", "/v1/orgs/*/leave", 403, R"({"error":"not allowed"})", 1);
       },
       tryAgain + " Done so far: you left Studio. Your account was not deleted.", false, false},
      {"workspace list", [](DeletionWorld& w) { w.usAccount.refuse("GET", "/v1/workstations", 500); },
       std::nullopt, true, true},
      {"a workspace",
       [](DeletionWorld& w) { w.euAccount.refuse("DELETE", "/v1/workstations/w-render", 500); }, std::nullopt,
       true, true},
      {"an organization", [](DeletionWorld& w) { w.h.usOrgs.refuse("DELETE", "/v1/orgs/*", 500); },
       std::nullopt, true, true},
      {"account at the orchestrator",
       [](DeletionWorld& w) {
         // A failed workspace is silent by itself, so the account step is made to fail too. The
         // message must then list Notes and Solo as deleted and Render farm as not.
         w.euAccount.refuse("DELETE", "/v1/workstations/w-render", 500);
         w.usAccount.refuse("DELETE", "/v1/account", 500);
       },
       tryAgain + " Done so far: you left Studio and Lab; the workspace Notes was deleted; the organization "
                  "Solo was "
                  "deleted; the workspace Render farm could not be deleted. Your account was not deleted.",
       false, false},
      {"account at the sign-in service",
       [](DeletionWorld& w) {
         // The pool's own message takes the place of the general sentence at the start of the
         // error.
         w.h.pool.refuse("DeleteUser", 400,
                         R"({"__type":"InternalErrorException","message":"Internal error."})");
       },
       "Internal error. Done so far: you left Studio and Lab; the workspaces Render farm and Notes were "
       "deleted; "
       "the organization Solo was deleted. Your Quarro account was deleted, but your sign-in was not.",
       false, true},
      {"account at the sign-in service, in blank words",
       [](DeletionWorld& w) {
         // A message of one space counts as no message, so the general wording returns, here
         // without "Try again."
         w.h.pool.refuse("DeleteUser", 400, R"({"__type":"InternalErrorException","message":" "})");
       },
       "Couldn't delete the account. Done so far: you left Studio and Lab; the workspaces Render farm and "
       "Notes were deleted; the organization Solo was deleted. Your Quarro account was deleted, but your "
       "sign-in was not.",
       false, true},
  };
  for (const auto& c : cases) {
    // A fresh world for each case, because a run uses up its organizations, workspaces and user.
    DeletionWorld w;
    c.inject(w);
    w.h.run(w.model.deleteAccount(w.h.session));
    EXPECT_EQ(*w.model.deleteError, c.error) << c.name;
    EXPECT_EQ(!w.h.session->signOuts.empty(), c.signedOut) << c.name;
    EXPECT_EQ(w.usAccount.accountDeleted(), c.accountDeleted) << c.name;
    EXPECT_EQ(w.h.pool.userExists(kToken), !c.signedOut) << c.name;
    EXPECT_FALSE(*w.model.deleting) << c.name;
  }
}

TEST(AccountDeletion, ARefusalStopsBeforeAnyChange) {
  DeletionWorld w;
  // Two people and the user as the only owner: one blocking organization among others that could
  // be left or deleted.
  w.h.usOrgs.addOrg({{"id", "org-mine"},
                     {"name", "Mine"},
                     {"role", "owner"},
                     {"people", 2},
                     {"owners", Json::array({{{"sub", "u-ada"}}})}});
  w.h.run(w.model.deleteAccount(w.h.session));
  const std::string refusal =
      "You own Mine, which other people are in. Make someone else its owner on People, then delete your "
      "account.";
  EXPECT_EQ(*w.model.deleteError, refusal);
  // The refusal is published in both places: as this attempt's error and as the standing reason
  // that deletion is unavailable.
  EXPECT_EQ(*w.model.deletionRefusal, refusal);
  // The listing is the sole request, so Studio and Lab were not left before the refusal was found.
  EXPECT_EQ(AccountHarness::calls(w.h.us), Names{"GET /v1/orgs"});
  EXPECT_FALSE(*w.model.deleting);
}

}  // namespace
}  // namespace quarro::app

namespace quarro::app {
namespace {

TEST(AccountDeletion, GoesOnToTheEndWhenTheScreenCloses) {
  DeletionWorld w;
  // Held by pointer, unlike the world's own model, so that it can be destroyed in the middle of
  // the run.
  auto model = std::make_unique<AccountViewModel>(w.h.services());
  // Keeps the leave request open long enough for the model to be destroyed while the deletion
  // waits on it.
  w.h.usOrgs.delay("POST", "/v1/orgs/*/leave", std::chrono::milliseconds(200));
  auto task = w.h.start(model->deleteAccount(w.h.session));
  // The second request is the first leave, after the organization list, so the deletion has begun
  // changing things by now.
  ASSERT_TRUE(w.h.drive([&] { return w.h.us.requests().size() >= 2; }));
  model.reset();
  ASSERT_TRUE(w.h.drive([&] { return task.isFinished(); }));
  EXPECT_TRUE(w.usAccount.accountDeleted());
  EXPECT_FALSE(w.h.pool.userExists(kToken));
  // The session is shared with the running task, so the sign-out still reaches it after the model
  // is gone.
  EXPECT_EQ(w.h.session->signOuts, std::vector<bool>{false});
}

}  // namespace
}  // namespace quarro::app
