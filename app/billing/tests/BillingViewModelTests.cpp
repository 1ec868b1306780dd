// The billing model against the fake orchestrator in both regions: which requests each scope sends and
// where, the states they end in, replies for a scope the page has left, failures, the saves with their
// sentences, and the web pages it opens.
#include <gtest/gtest.h>

#include "BillingTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace billing_testing;
using namespace std::chrono_literals;

// Member order matters in this fixture: the model is built from the harness's services and is
// destroyed before the harness those services point back to.
class BillingModel : public ::testing::Test {
 protected:
  BillingHarness b;
  TwoRegionsHarness& h = b.h;
  std::unique_ptr<BillingViewModel> model = std::make_unique<BillingViewModel>(b.services());

  // Runs one load to its end. Tests that need to look at the model while a request is still out
  // use h.start and h.drive instead.
  void load(std::optional<BillingWorkspace> w, std::optional<BillingOrgScope> o) {
    h.run(model->load(h.session, std::move(w), std::move(o)));
  }
  int requests(testing::FakeOrchestrator& region) { return int(region.requests().size()); }
  // Gives an empty string when the region has received nothing, so a missing request shows up as a
  // failed comparison and not as a read past the end.
  std::string lastTarget(testing::FakeOrchestrator& region) {
    auto all = region.requests();
    return all.empty() ? "" : all.back().target;
  }
  // Null unless the model is in its workspace state, so asserting on it checks the state too. It
  // points into the current state, so fetch it again after each load.
  const WorkspaceBilling* shownWorkspace() {
    auto* w = model->state->valueAs<BillingViewModel::Workspace>();
    return w ? &w->billing : nullptr;
  }
};

// With no scope given, the request names no organization and the reply says which one it is; the
// credit question then uses that id.
TEST_F(BillingModel, WithoutScopeLoadsTheOverviewWithoutAnOrganization) {
  b.usBilling.setOverview("", demoOverview());
  load(std::nullopt, std::nullopt);
  ASSERT_TRUE(model->state->valueAs<BillingViewModel::Organization>());
  EXPECT_EQ(lastTarget(h.us), "/v1/billing/overview");
  ASSERT_TRUE(model->orgBilling.get());
  EXPECT_EQ(model->orgBilling.get()->id, kOrg);
  EXPECT_EQ(b.creditAsked, std::vector<std::string>{kOrg});  // the overview's organization
  EXPECT_FALSE(model->ceiling.get());
}

TEST_F(BillingModel, MembersSeeWhoPays) {
  load(std::nullopt, kMemberScope);
  auto* m = model->state->valueAs<BillingViewModel::Member>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payer, "Acme");
  EXPECT_FALSE(m->billing);
  // The member scope already holds the name to show, so the page is built without any request, for
  // billing or for credit.
  EXPECT_EQ(requests(h.us), 0);
  EXPECT_TRUE(b.creditAsked.empty());

  // A workspace billing that makes the user a member: the payer's label, else the organization, else nothing.
  struct Case {
    Doc billing;
    std::optional<BillingOrgScope> org;
    std::string payer;
  } cases[] = {
      {demoWorkspaceBilling("w-x", "X", "member"), kOwnerScope, "Acme Ltd"},
      {[] {
         auto d = demoWorkspaceBilling("w-x", "X", "member");
         d.erase("payer");
         return d;
       }(),
       kOwnerScope, "Acme"},
      {[] {
         auto d = demoWorkspaceBilling("w-x", "X", "admin");
         d.erase("payer");
         return d;
       }(),
       std::nullopt, ""},
  };
  int round = 0;
  for (auto& c : cases) {
    // Each round gets its own id, w-x0 to w-x2, written into the document as well, so the check on
    // workspaceId proves that this round's reply is shown and not the one before.
    std::string id = "w-x" + std::to_string(round++);
    c.billing["workspace_id"] = id;
    b.usBilling.setWorkspaceBilling(id, c.billing);
    // The workspace names no region here, and its billing is found in the US fake.
    load(BillingWorkspace{id, "X", std::nullopt, std::nullopt}, c.org);
    auto* member = model->state->valueAs<BillingViewModel::Member>();
    ASSERT_TRUE(member) << id;
    EXPECT_EQ(member->payer, c.payer) << id;
    ASSERT_TRUE(member->billing) << id;
    EXPECT_EQ(member->billing->workspaceId, id);
    // Once the workspace's billing makes the user a member, the organization's block stays empty,
    // even in the cases where the scope says owner.
    EXPECT_FALSE(model->orgBilling.get());
  }
}

TEST_F(BillingModel, AWorkspaceWithoutItsOwnBillingFallsBack) {
  // This id is not seeded in either fake, so the model has no workspace billing to show and goes
  // by the organization scope: an owner gets the overview, a member gets the payer's name.
  BillingWorkspace none{"w-none", "None", std::nullopt, std::nullopt};
  load(none, kOwnerScope);
  EXPECT_TRUE(model->state->valueAs<BillingViewModel::Organization>());
  EXPECT_EQ(lastTarget(h.us), "/v1/billing/overview?org=org-acme");

  load(none, kMemberScope);
  auto* m = model->state->valueAs<BillingViewModel::Member>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payer, "Acme");
  EXPECT_FALSE(m->billing);
}

TEST_F(BillingModel, AnOwnersWorkspaceBillingComesWithTheOrganizationsBlockAndCredit) {
  // Set before the load, because the credit reader answers with whatever prepaid holds when it is
  // called.
  b.prepaid = BillingCredit{{{"t1", 5000, 5950, "auto", std::nullopt}}, {}};
  load(kRender, kOwnerScope);
  auto* w = shownWorkspace();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->workspace, "Render farm");
  EXPECT_EQ(w->payer->label, "Acme Ltd");
  EXPECT_TRUE(model->credit.get());
  EXPECT_FALSE(model->ceiling.get());  // the organization's cap is not fixed
  ASSERT_TRUE(model->orgBilling.get());

  // A fixed organization cap becomes the workspace's ceiling; the organization path never publishes one.
  auto fixed = demoOverview();
  // The ceiling follows the overview's fixed flag: the same cap of 50000 gave no ceiling in the
  // first load and gives one in the next.
  fixed["spend_cap"]["fixed"] = true;
  b.usBilling.setOverview(kOrg, fixed);
  load(kRender, kOwnerScope);
  ASSERT_TRUE(model->ceiling.get());
  EXPECT_EQ(model->ceiling.get()->capCents, 50000);
  load(std::nullopt, kOwnerScope);
  EXPECT_FALSE(model->ceiling.get());
}

// The overview is refused, and prepaid is left unset, so the credit reader has nothing to give
// either. The workspace's billing still shows, only without the organization's block.
TEST_F(BillingModel, AFailedOverviewOrCreditNeverFailsAWorkspaceLoad) {
  b.usBilling.refuse("GET", "/v1/billing/overview", 500);
  load(kRender, kOwnerScope);
  EXPECT_TRUE(shownWorkspace());
  EXPECT_FALSE(model->orgBilling.get());
}

TEST_F(BillingModel, TheEuropeanWorkspaceIsAskedInItsRegion) {
  // One load is split between regions: the workspace's billing is asked in the EU, the
  // organization's overview in the US.
  load(kEuLab, kOwnerScope);
  ASSERT_TRUE(shownWorkspace());
  EXPECT_EQ(h.count(h.eu, "GET", "/v1/workspaces/w-lab/billing"), 1);
  EXPECT_EQ(h.count(h.us, "GET", "/v1/workspaces/w-lab/billing"), 0);
  EXPECT_EQ(h.count(h.us, "GET", "/v1/billing/overview"), 1);

  // Opening the sheet comes first because that is when the model settles what the save is for;
  // here it is the workspace's budget, which goes to the EU.
  model->editCap();
  h.run(model->saveSpendCap(20000, h.session));
  ASSERT_EQ(b.euBilling.budgetSaves().size(), 1u);
  EXPECT_EQ(b.euBilling.budgetSaves()[0]["target"], "w-lab");
  EXPECT_TRUE(b.usBilling.budgetSaves().empty());
  EXPECT_TRUE(b.usBilling.spendCapSaves().empty());

  model->openDetails();
  // The payer's details go to the US region although the workspace on the page is in the EU. Payer
  // saves therefore do not follow the workspace's region as budget saves do.
  h.run(model->saveDetails(PayerDetails{"Acme", "", {}, ""}, "payer-1", h.session));
  EXPECT_EQ(h.count(h.us, "PUT", "/v1/payers/payer-1/details"), 1);
  EXPECT_EQ(h.count(h.eu, "PUT", "/v1/payers/payer-1/details"), 0);
}

TEST_F(BillingModel, AReplyForAWorkspaceTheUserLeftIsDropped) {
  // The delay holds back the first load's reply so that the second load, started later, finishes
  // before it.
  b.usBilling.delay("GET", "/v1/workspaces/*/billing", 300ms);
  auto first = h.start(model->load(h.session, kRender, kOwnerScope));
  load(kDesign, kOwnerScope);
  ASSERT_TRUE(shownWorkspace());
  EXPECT_EQ(shownWorkspace()->workspace, "Design");
  // Waits for the late reply to be handled. Without this wait the checks below would pass before
  // the stale reply had any chance to replace the page.
  h.drive([&] { return first.isFinished(); });
  ASSERT_TRUE(shownWorkspace());
  EXPECT_EQ(shownWorkspace()->workspace, "Design");
}

TEST_F(BillingModel, AFailureOrOverviewForAScopeTheUserLeftIsDropped) {
  // The stale failure of one workspace does not replace the next one's billing.
  b.usBilling.refuse("GET", "/v1/workspaces/*/billing", 500);
  // The test relies on the first load using up both the refusal and the delay, so its failure
  // arrives after the second load has succeeded.
  b.usBilling.delay("GET", "/v1/workspaces/*/billing", 300ms);
  auto first = h.start(model->load(h.session, kRender, kOwnerScope));
  load(kDesign, kOwnerScope);
  h.drive([&] { return first.isFinished(); });
  ASSERT_TRUE(shownWorkspace());
  EXPECT_EQ(shownWorkspace()->workspace, "Design");

  // Nor does an organization's overview arriving after the user moved to a member organization.
  b.usBilling.delay("GET", "/v1/billing/overview", 300ms);
  auto org = h.start(model->load(h.session, std::nullopt, kOwnerScope));
  // A member's load needs no request, so it is done while the owner's overview is still on its
  // way.
  load(std::nullopt, BillingOrgScope{"org-other", "Other", OrgRole::member});
  h.drive([&] { return org.isFinished(); });
  auto* m = model->state->valueAs<BillingViewModel::Member>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payer, "Other");
  // A stale overview must not fill in the organization's block either, or the member would see
  // another organization's data beside the right payer name.
  EXPECT_FALSE(model->orgBilling.get());
}

TEST_F(BillingModel, WhatTheStateShowsWhileLoading) {
  load(std::nullopt, kOwnerScope);
  ASSERT_TRUE(model->state->valueAs<BillingViewModel::Organization>());
  b.usBilling.delay("GET", "/v1/billing/overview", 200ms);
  // Started but not awaited: the delay leaves time to check the state while the reload is still
  // out.
  auto again = h.start(model->load(h.session, std::nullopt, kOwnerScope));
  EXPECT_TRUE(
      model->state->valueAs<BillingViewModel::Organization>());  // the same scope keeps the overview up
  h.drive([&] { return again.isFinished(); });

  b.usBilling.refuse("GET", "/v1/billing/overview", 500);
  load(std::nullopt, kOwnerScope);
  ASSERT_TRUE(model->state->errorAs<BillingViewModel::Error>());
  EXPECT_EQ(model->state->errorAs<BillingViewModel::Error>()->message, "Couldn't load billing.");
  b.usBilling.delay("GET", "/v1/billing/overview", 200ms);
  // Nothing worth keeping is on the page after an error, so a retry of the same scope shows
  // loading, unlike the reload of a good overview above.
  auto retry = h.start(model->load(h.session, std::nullopt, kOwnerScope));
  EXPECT_TRUE(model->state->isLoading());
  h.drive([&] { return retry.isFinished(); });
  EXPECT_TRUE(model->state->valueAs<BillingViewModel::Organization>());
}

TEST_F(BillingModel, ChangingTheScopeClearsCreditAtOnce) {
  // A credit without entries still counts as an answer; only an empty optional means there is no
  // credit to show.
  b.prepaid = BillingCredit{};
  load(std::nullopt, kOwnerScope);
  ASSERT_TRUE(model->credit.get());
  b.usBilling.delay("GET", "/v1/workspaces/*/billing", 200ms);
  // The old credit has to go when the load starts, not when the reply comes, or the next scope
  // would show another one's balance during the delay.
  auto next = h.start(model->load(h.session, kRender, std::nullopt));
  EXPECT_FALSE(model->credit.get());
  EXPECT_TRUE(model->state->valueAs<BillingViewModel::Organization>());  // without an organization the
                                                                         // overview stays up meanwhile
  h.drive([&] { return next.isFinished(); });
  ASSERT_TRUE(shownWorkspace());
  b.usBilling.delay("GET", "/v1/workspaces/*/billing", 200ms);
  auto other = h.start(model->load(h.session, kDesign, kOwnerScope));
  // With a workspace on the page and an organization in the new scope, the old billing is taken
  // down at once, since it belongs to a different workspace.
  EXPECT_TRUE(model->state->isLoading());
  h.drive([&] { return other.isFinished(); });
  h.drive([&] { return next.isFinished(); });
}

TEST_F(BillingModel, AnUnconfiguredOrganizationAsksForNoCredit) {
  // The organization block is present, so its id would be there to ask with; it is the configured
  // flag that stops the credit request.
  b.usBilling.setOverview(kOrg, {{"configured", false}, {"org", {{"id", kOrg}, {"name", "Acme"}}}});
  // A credit is ready to be returned, so an empty model credit below means that it was not asked
  // for, not that there was none.
  b.prepaid = BillingCredit{};
  load(std::nullopt, kOwnerScope);
  // Not configured is kept as an error of the view state, with its own type beside Error and
  // SessionExpired.
  EXPECT_TRUE(model->state->errorAs<BillingViewModel::NotConfigured>());
  EXPECT_TRUE(b.creditAsked.empty());
  EXPECT_FALSE(model->credit.get());
}

TEST_F(BillingModel, FailuresBecomeSentences) {
  // Only a 401 and a missing token count as an expired session; a 403 is an ordinary error. The
  // reply {"lines":7} parses as JSON but has a number where the lines belong, and it must end as
  // an error too. A refused workspace does not fall back to the overview, as one without billing
  // does.
  struct Case {
    const char* name;
    std::function<void()> script;
    std::optional<BillingWorkspace> workspace;
    bool expired;
  } cases[] = {
      {"billing 500", [&] { b.usBilling.refuse("GET", "/v1/workspaces/*/billing", 500); }, kRender, false},
      {"billing not json",
       [&] { b.usBilling.refuse("GET", "/v1/workspaces/*/billing", 200, "{\"lines\":7}"); }, kRender, false},
      {"overview 403", [&] { b.usBilling.refuse("GET", "/v1/billing/overview", 403); }, std::nullopt, false},
      {"billing 401", [&] { b.usBilling.refuse("GET", "/v1/workspaces/*/billing", 401); }, kRender, true},
      {"no token", [&] { h.session->token = std::nullopt; }, std::nullopt, true},
  };
  for (auto& c : cases) {
    // The token is restored before the script runs, because the last case's script removes it; the
    // other way round, that case would run with a token.
    h.session->token = "tok";
    c.script();
    load(c.workspace, kOwnerScope);
    if (c.expired) {
      ASSERT_TRUE(model->state->errorAs<BillingViewModel::SessionExpired>()) << c.name;
      EXPECT_EQ(model->state->errorAs<BillingViewModel::SessionExpired>()->message,
                "Session expired \u2014 please sign in again.");
    } else {
      ASSERT_TRUE(model->state->errorAs<BillingViewModel::Error>()) << c.name;
    }
  }
}

TEST_F(BillingModel, TheCapSaveGoesWhereTheSheetWasOpened) {
  // From the organization's overview (and from an error) the organization's cap is saved.
  load(std::nullopt, kOwnerScope);
  // The state at this moment, the organization's overview, makes the save go to the spend cap and
  // carry the organization's id.
  model->editCap();
  EXPECT_TRUE(model->editingCap.get());
  h.run(model->saveSpendCap(30000, h.session));
  ASSERT_EQ(b.usBilling.spendCapSaves().size(), 1u);
  EXPECT_EQ(b.usBilling.spendCapSaves()[0], (Doc{{"cap_cents", 30000}, {"target", kOrg}}));
  EXPECT_FALSE(model->editingCap.get());
  EXPECT_FALSE(model->savingCap.get());
  // The new figure comes from a second fetch of the overview after the save.
  EXPECT_EQ(model->state->valueAs<BillingViewModel::Organization>()->overview.spendCap->capCents,
            30000);  // reloaded

  // Puts the page in its error state. With no workspace billing shown, the save still goes to the
  // organization.
  b.usBilling.refuse("GET", "/v1/billing/overview", 500);
  load(std::nullopt, kOwnerScope);
  model->editCap();
  h.run(model->saveSpendCap(100, h.session));
  EXPECT_EQ(b.usBilling.spendCapSaves().size(), 2u);

  // From a workspace the budget is saved, even when the page reloads while the sheet is open.
  load(kRender, kOwnerScope);
  model->editCap();
  // Imitates a reload under the open sheet. If the save looked at the current state instead of the
  // target kept by editCap, it would change the organization's cap here.
  model->state = State::loading();
  h.run(model->saveSpendCap(0, h.session));
  EXPECT_EQ(b.usBilling.spendCapSaves().size(), 2u);
  ASSERT_EQ(b.usBilling.budgetSaves().size(), 1u);
  // A cap of 0 is a real value: it is sent as 0 and comes back as 0, not treated as no cap given.
  EXPECT_EQ(b.usBilling.budgetSaves()[0], (Doc{{"cap_cents", 0}, {"target", "w-render"}}));
  ASSERT_TRUE(shownWorkspace());
  EXPECT_EQ(shownWorkspace()->budget.capCents, 0);
}

TEST_F(BillingModel, AFailedCapSaveKeepsTheSheetOpenWithItsSentence) {
  load(std::nullopt, kOwnerScope);
  std::pair<int, const char*> cases[] = {{500, "Couldn't change the cap. Try again."},
                                         {401, "Session expired \u2014 please sign in again."}};
  for (auto [status, sentence] : cases) {
    model->editCap();
    // Each pass refuses its own save with one status, 500 and then 401, and the pass must leave
    // the sheet open and the saving flag down so that the user can try again.
    b.usBilling.refuse("PUT", "/v1/billing/spend-cap", status);
    h.run(model->saveSpendCap(5000, h.session));
    EXPECT_TRUE(model->editingCap.get());
    EXPECT_FALSE(model->savingCap.get());
    EXPECT_EQ(model->capError.get(), sentence);
    // Even a 401 on the save stays inside the sheet: the overview behind it is kept and does not
    // become a session expired page.
    EXPECT_TRUE(model->state->valueAs<BillingViewModel::Organization>());
    // Opening the sheet again clears the old sentence, so a new attempt does not start with the
    // last one's error.
    model->editCap();
    EXPECT_FALSE(model->capError.get());
  }
}

TEST_F(BillingModel, DetailsRefusalsBecomeTheSheetsMessages) {
  load(kRender, kOwnerScope);
  // The code picks the message. tax_id_country goes to the tax field with the model's own
  // sentence; invalid_details, or no code at all, shows the service's text if there is one; an
  // unknown code gets the general sentence even when text came with it. The statuses 401 and 500
  // have no body here and go by the status.
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> taxError, error;
  } cases[] = {
      {400, R"({"code":"tax_id_country","error":"x"})", "Pick the country the tax ID belongs to",
       std::nullopt},
      {400, R"({"code":"invalid_details","error":"The email is not valid."})", std::nullopt,
       "The email is not valid."},
      {400, R"({"code":"invalid_details"})", std::nullopt, "Couldn't save the details. Try again."},
      {400, R"({"code":"other","error":"x"})", std::nullopt, "Couldn't save the details. Try again."},
      {400, R"({"error":"Payer is closed"})", std::nullopt, "Payer is closed"},
      {401, "", std::nullopt, "Session expired \u2014 please sign in again."},
      {500, "", std::nullopt, "Couldn't save the details. Try again."},
  };
  for (const auto& c : cases) {
    model->openDetails();
    b.usBilling.refuse("PUT", "/v1/payers/*/details", c.status, c.body);
    h.run(model->saveDetails(PayerDetails{"Acme", "ap@acme.test", {}, "DE1"}, "payer-1", h.session));
    // Both messages are compared in each case, so a tax problem must not also appear as a general
    // error, nor a message from the previous case linger.
    EXPECT_EQ(model->detailsTaxError.get(), c.taxError) << c.body;
    EXPECT_EQ(model->detailsError.get(), c.error) << c.body;
    EXPECT_TRUE(model->editingDetails.get());
    EXPECT_FALSE(model->savingDetails.get());
  }
  model->openDetails();
  EXPECT_FALSE(model->detailsError.get());
  PayerDetails sent{"Acme GmbH", "ap@acme.test", {"1 Main St", "Berlin", "DE", "10115"}, "DE123"};
  h.run(model->saveDetails(sent, "payer-1", h.session));
  EXPECT_FALSE(model->editingDetails.get());
  // The fake adds the payer it was saved for under "target"; that key is not part of the details
  // and is removed before comparing.
  auto saved = b.usBilling.detailsSaves().back();
  saved.erase("target");
  EXPECT_EQ(saved, sent.toJson());  // every field is sent, the country included
  ASSERT_TRUE(shownWorkspace());
  EXPECT_EQ(shownWorkspace()->payer->details, sent);  // what the page shows next is what the service holds
}

TEST_F(BillingModel, OpensWebBillingPagesOverHttpsOnly) {
  // Before any load the model knows no organization, so the link leads to the general dashboard
  // page, the first address in the list below.
  model->openCard();  // no organization at all
  load(std::nullopt, kOwnerScope);
  model->openCard();
  model->openWebBilling(false);
  model->openAutoRecharge({AutoRechargeAction::Kind::turnOn, ""});
  model->openAutoRecharge({AutoRechargeAction::Kind::addCard, ""});
  model->openAutoRecharge({AutoRechargeAction::Kind::confirm, "pi_1"});
  // A confirmation without a payment id has no page of its own and opens the billing page, where
  // "pi_1" above led to billing/confirm/pi_1.
  model->openAutoRecharge({AutoRechargeAction::Kind::confirm, ""});
  EXPECT_EQ(
      b.opener->openedURLs,
      (std::vector<std::string>{
          "https://quarro.test/dashboard/billing", "https://quarro.test/o/org-acme/billing/card",
          "https://quarro.test/o/org-acme/billing", "https://quarro.test/o/org-acme/billing",
          "https://quarro.test/o/org-acme/billing/card",
          "https://quarro.test/o/org-acme/billing/confirm/pi_1", "https://quarro.test/o/org-acme/billing"}));

  auto own = demoOverview();
  // With this flag set, openCard leads to the organization's billing page instead of its card
  // page.
  own["org"]["your_customer"] = true;
  b.usBilling.setOverview(kOrg, own);
  load(std::nullopt, kOwnerScope);
  b.opener->openedURLs.clear();
  model->openCard();
  EXPECT_EQ(b.opener->openedURLs, std::vector<std::string>{"https://quarro.test/o/org-acme/billing"});

  b.opener->openedURLs.clear();
  for (const char* url :
       {"http://pay.quarro.test/in_1", "javascript:alert(1)", "https://", "file:///etc/passwd", ""})
    EXPECT_FALSE(model->openLink(std::string(url))) << url;
  EXPECT_FALSE(model->openLink(std::nullopt));
  EXPECT_TRUE(model->openLink(std::string("https://pay.quarro.test/in_1")));
  // The list was cleared before the refused links, so a single entry also proves that none of them
  // was opened.
  EXPECT_EQ(b.opener->openedURLs, std::vector<std::string>{"https://pay.quarro.test/in_1"});

  // A second model gets the same services with an http root. It shares the recording opener, so
  // the empty list shows that the https rule covers the model's own pages as well as links from
  // invoices.
  auto http = b.services();
  http.webRoot = "http://quarro.test";
  BillingViewModel plain(http);
  b.opener->openedURLs.clear();
  plain.openCard();
  EXPECT_TRUE(b.opener->openedURLs.empty());
}

}  // namespace
}  // namespace quarro::app
