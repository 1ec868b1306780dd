/*
 * Checks when a workspace shows a strip about its organization's credit and what that strip says.
 * Each test puts a JSON answer on the fake orchestrator, lets loadCredit read it into the model,
 * and then asks creditStrip what to show for the workspace. The answer must be routed before the
 * load that is to see it. The later tests cover the cases where reads fail, overlap or are set off
 * by a refused attach.
 */
#include <gtest/gtest.h>

#include "machines/tests/MachinesTestSupport.hpp"

namespace quarro::app::machines_testing {
namespace {

using MachineCreditTests = MachinesModelTest;

const WorkspaceOrgRef kOwned{"org-1", "Acme", OrgRole::owner};

// The auto_recharge object is left out entirely when no threshold is given, which is how the model
// sees an organization without a recharge rule.
std::string credit(std::int64_t available, std::optional<std::int64_t> threshold = std::nullopt) {
  Doc c = {{"available_cents", available}, {"credit_cents", available}, {"tier", {{"level", 1}}}};
  if (threshold) c["auto_recharge"] = {{"threshold_cents", *threshold}, {"amount_cents", 2000}};
  return c.dump();
}

void answerCredit(testing::FakeOrchestrator& fake, const std::string& org, int status, std::string body) {
  fake.route("GET", "/v1/orgs/" + org + "/credit",
             testing::Reply{status, {{"Content-Type", "application/json"}}, std::move(body)});
}

// The limit is exclusive: without a rule 499 cents is low and 500 is not, and with a rule its own
// threshold takes over, so 999 is low and 1000 is not. Zero or less is out, whether or not a rule
// exists.
TEST_F(MachineCreditTests, StripFollowsTheCreditLeft) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> expected;  // "low", "low auto", "out", none
  };
  const Case cases[] = {
      {"499 without a rule", credit(499), "low"},
      {"500 without a rule", credit(500), std::nullopt},
      {"999 under a 1000 rule", credit(999, 1000), "low auto"},
      {"1000 at a 1000 rule", credit(1000, 1000), std::nullopt},
      {"nothing left", credit(0), "out"},
      {"below nothing", credit(-20, 1000), "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own harness and model, so credit kept from the case before cannot produce
    // the strip.
    MachinesHarness harness;
    MachinesViewModel m(harness.services());
    answerCredit(harness.us, "org-1", 200, c.body);
    harness.run(m.loadCredit("w1", kOwned, harness.session));
    auto note = m.creditStrip("w1");
    std::optional<std::string> got;
    if (note) {
      if (auto* low = std::get_if<CreditStrip::Low>(&note->strip.value))
        got = low->autoRecharge ? "low auto" : "low";
      else
        got = "out";
      EXPECT_EQ(note->org, kOwned);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The steps build on one another. A member's load leaves nothing even though the server would
// answer, a 500 leaves the earlier strip standing, and a 404 takes it away.
TEST_F(MachineCreditTests, OnlyOwnersReadCreditAndAGoneCreditRemovesTheStrip) {
  answerCredit(h.us, "org-1", 200, credit(100));
  h.run(model->loadCredit("w1", WorkspaceOrgRef{"org-1", "Acme", OrgRole::member}, h.session));
  EXPECT_FALSE(model->creditStrip("w1"));
  h.run(model->loadCredit("w1", kOwned, h.session));
  EXPECT_TRUE(model->creditStrip("w1"));
  answerCredit(h.us, "org-1", 500, "");
  h.run(model->loadCredit("w1", kOwned, h.session));
  EXPECT_TRUE(model->creditStrip("w1"));  // a failed read keeps what was known
  answerCredit(h.us, "org-1", 404, "");
  h.run(model->loadCredit("w1", kOwned, h.session));
  EXPECT_FALSE(model->creditStrip("w1"));
}

TEST_F(MachineCreditTests, OnlyTheAnswerForTheLastOrganizationAskedIsKept) {
  answerCredit(h.us, "org-1", 200, credit(100));
  // The delay of 300 ms keeps the org-1 read open while the org-2 read starts and finishes, so the
  // older question gets the later answer.
  h.us.route("GET", "/v1/orgs/org-1/credit",
             testing::Reply{
                 200, {{"Content-Type", "application/json"}}, credit(100), std::chrono::milliseconds{300}});
  answerCredit(h.us, "org-2", 200, credit(50000));
  auto slow = h.start(model->loadCredit("w1", kOwned, h.session));
  h.run(model->loadCredit("w1", WorkspaceOrgRef{"org-2", "Beta", OrgRole::owner}, h.session));
  // The slow read must have ended before the check; otherwise the test would pass simply because
  // the late answer had not arrived yet.
  ASSERT_TRUE(h.drive([&] { return slow.isFinished(); }));
  EXPECT_EQ(model->credit->at("w1").availableCents, 50000);
}

TEST_F(MachineCreditTests, ExhaustedCreditOnAttachShowsTheStripWhenCreditIsKnown) {
  load();
  // The closing 2 lets this refusal serve both attach calls in the test.
  h.usMachines.refuse("attach", 402, R"({"code":"credit_exhausted","error":"out of credit"})", 2);
  // Unknown credit: a sentence.
  EXPECT_FALSE(h.run(model->attach("w1", "a", "s", std::nullopt)));
  EXPECT_EQ(model->actionError->at("w1"), "Out of credit.");
  // Known credit: the mark, no sentence, and the credit read again.
  answerCredit(h.us, "org-1", 200, credit(300));
  h.run(model->loadCredit("w1", kOwned, h.session));
  // The route changes from 300 to 0 after the load, so a zero in the model can come from nothing
  // but the read that the refused attach sets off. That read may end after attach returns, hence
  // the wait further down.
  answerCredit(h.us, "org-1", 200, credit(0));
  EXPECT_FALSE(h.run(model->attach("w1", "a", "s", std::nullopt)));
  EXPECT_TRUE(model->creditRefused->contains("w1"));
  EXPECT_FALSE(model->actionError->contains("w1"));
  ASSERT_TRUE(h.drive([&] { return model->credit->at("w1").availableCents == 0; }));
  auto note = model->creditStrip("w1");
  ASSERT_TRUE(note);
  EXPECT_TRUE(std::holds_alternative<CreditStrip::Out>(note->strip.value));
}

}  // namespace
}  // namespace quarro::app::machines_testing
