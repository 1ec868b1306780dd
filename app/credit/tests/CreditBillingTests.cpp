// The credit feature as the billing page is given it: the reader against the fake orchestrator and the
// cards drawn from the record the reader put in.
#include <gtest/gtest.h>

#include "quarro/testing/FakeCredit.hpp"

#include "credit/CreditBilling.hpp"
#include "credit/PrepaidCredit.hpp"
#include "design/Palette.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// The older top-up stands first and the newer one has no source, so the reader has to turn the
// order round and fill in "manual" itself. The stop carries a payment intent, without which there
// would be nothing to confirm.
const char* kCredit = R"({"available_cents":4250,"tier":{"level":1},
  "recharge_stopped":{"reason":"needs_confirmation","payment_intent":"pi_9","credit_cents":2000},
  "top_ups":[{"id":"t1","credit_cents":5000,"total_cents":5400,"source":"auto","created":"2025-03-01T00:00:00Z"},
             {"id":"t2","credit_cents":2000,"total_cents":2160,"created":"2025-03-05T00:00:00Z"}]})";

TEST(CreditBilling, ReaderGivesTheTopUpsAndTheRecordOrNothing) {
  struct Case {
    int status;  // 0: the credit above
    bool found;
  };
  // A refusal gives an empty result whatever its status: missing, forbidden and a server error all
  // end the same way.
  for (auto c : {Case{0, true}, Case{404, false}, Case{403, false}, Case{500, false}}) {
    testing_support::ClientHarness h;
    quarro::testing::FakeCredit credit(h.fake);
    credit.setCredit("org-1", kCredit);
    if (c.status) credit.refuse(c.status);
    auto got = h.run(CreditBilling::reader()(h.client(), "org-1"));
    ASSERT_EQ(got.has_value(), c.found) << c.status;
    if (!got) continue;
    ASSERT_EQ(got->topUps.size(), 2u);
    EXPECT_EQ(got->topUps[0].id, "t2");
    EXPECT_EQ(got->topUps[0].source, "manual");
    EXPECT_EQ(got->topUps[1].totalCents, 5400);
    EXPECT_EQ(got->topUps[1].source, "auto");
    // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
    // record fails here as an ordinary expectation.
    ASSERT_NE(std::any_cast<PrepaidCredit>(&got->record), nullptr);
  }
}

TEST(CreditBilling, CardsDrawTheRecordAndPassTheirActions) {
  BillingCredit credit;
  // Decoded directly, with no reader or client, so only the cards are under test.
  credit.record = *PrepaidCredit::decode(kCredit);
  auto cards = CreditBilling::cards();
  std::vector<AutoRechargeAction> passed;
  HeadlessHost h(
      [&] {
        return VStack(16, HAlign::leading,
                      cards.creditCard(
                          credit, "Studio", "your card", [] {},
                          [&](const AutoRechargeAction& a) { passed.push_back(a); }),
                      cards.tierCard(credit), cards.historyCard({}, [](const HistoryRow&) {}))
            .modifier(paletteTheme());
      },
      {1280, 800});
  h.settle();
  // One text for each part: 4250 cents as the balance, the tier's level, the empty history, and
  // the stop's 2000 cents in the panel title.
  for (auto* text : {"$42.50", "Tier 1", "Nothing yet.", "Your bank wants you to confirm $20"})
    EXPECT_TRUE(h->find(Query::text(text))) << text;
  EXPECT_TRUE(h->click(Query::text("Confirm payment")));
  // The intent has come the whole way from the JSON through the record and the panel's status to
  // the page's callback.
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].kind, AutoRechargeAction::Kind::confirm);
  EXPECT_EQ(passed[0].paymentIntent, "pi_9");
}

}  // namespace
}  // namespace quarro::app
