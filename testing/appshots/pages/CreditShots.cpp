// The prepaid-credit views: the billing page's credit, tier and history cards for the account's
// organization, read from the fake orchestrator, and the machine pages' strips.
#include <memory>

#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"
#include "quarro/testing/FakeCredit.hpp"

#include "AppShotFeatures.hpp"
#include "ShotCredit.hpp"
#include "billing/BillingHistory.hpp"
#include "credit/CreditEndpoints.hpp"
#include "credit/CreditStrip.hpp"
#include "credit/HistoryCard.hpp"
#include "credit/PrepaidCreditCard.hpp"
#include "credit/PrepaidTierCard.hpp"
#include "design/Palette.hpp"

namespace quarro::testing::appshots {
namespace {

using platform::dispatch::Async;
using namespace platform::ui;

// Draws the prepaid-credit cards and strips directly from their components, without the billing
// screen around them. The cards page reads the seeded credit back through the orchestrator client
// and publishes it to its view, while the other two pages make their data on the spot and need no
// request. The seeding is shared with the billing and files pages, so it can be called repeatedly
// and from whichever page comes first.
struct CreditModel : ObservableObject {
  Published<std::optional<app::PrepaidCredit>> credit{*this};
};

// Starts one read when the shot opens and returns the view factory without waiting for it, so the
// first drawing may find no credit yet.
std::function<View()> cardsPage(ShotContext& c) {
  auto model = std::make_shared<CreditModel>();
  auto client = std::make_shared<app::OrchestratorClient>(c.client());
  auto orgId = c.account().orgId;
  platform::dispatch::spawn(c.main.executor(), [model, client, orgId]() -> Async<void> {
    auto got = co_await app::credit_api::prepaidCredit(*client, orgId);
    // A failed read leaves the model empty, and the page then stays blank rather than showing an
    // error.
    if (got) model->credit = *got;
  });
  auto orgName = c.account().orgName;
  return [model, orgName] {
    // The star reads the published value, which is itself an optional, so the credit needs a
    // second dereference once it is known to be there.
    const auto& credit = *model->credit;
    if (!credit) return View();
    auto topUps = std::vector<app::BillingHistory::TopUp>{};
    for (const auto& t : credit->topUps)
      topUps.push_back({t.id, t.creditCents, t.totalCents, t.source, t.created});
    auto rows = app::BillingHistory::topUps(topUps, "Visa \u2022\u2022\u2022\u2022 4242");
    return ScrollView(VStack(24, HAlign::leading,
                             app::PrepaidCreditCard{*credit, orgName, "Visa \u2022\u2022\u2022\u2022 4242",
                                                    [] {}, [](app::AutoRechargeStatus::Action) {}}
                                 .body(),
                             app::PrepaidTierCard{*credit}.body(),
                             app::HistoryCard{rows, [](const app::HistoryRow&) {}}.body())
                          .maxWidth(1040, Alignment::topLeading())
                          .fillWidth(Alignment::top())
                          .padding(EdgeInsets{32, 32, 40, 32}));
  };
}

// The credit card's auto-recharge panel when it is off: never set, and each way a recharge stops.
std::function<View()> autoRechargeOffPage(ShotContext& c) {
  auto orgName = c.account().orgName;
  // The stop argument is raw JSON pasted in as the value of recharge_stopped, so it must be a
  // complete object; an empty one leaves the key out, which gives the never-set case. None of the
  // records has an auto_recharge entry, and that is what makes recharging off in all four.
  auto record = [](const std::string& stop) {
    auto body = R"({"available_cents": 4250, "tier": {"level": 1, "machines_at_once": 2,
                    "credit_per_30_days_cents": 50000, "need_paid_cents": 5000}, "paid_cents": 12500)" +
                (stop.empty() ? std::string() : R"(, "recharge_stopped": )" + stop) + "}";
    return app::PrepaidCredit::decode(body);
  };
  // Decoded once when the shot opens, in the order the cards are stacked: never set, declined, no
  // card, needs confirmation.
  std::vector<std::optional<app::PrepaidCredit>> credits{
      record(""), record(R"({"reason": "declined", "at": "2025-12-30T11:30:00Z", "credit_cents": 2000})"),
      record(R"({"reason": "no_card", "at": "2025-12-30T11:30:00Z", "credit_cents": 2000})"),
      record(R"({"reason": "needs_confirmation", "at": "2025-12-30T11:30:00Z", "credit_cents": 2000,
                 "payment_intent": "pi_3Qx"})")};
  return [credits, orgName] {
    std::vector<View> cards;
    // A record that does not decode is passed over, so a mistake in the JSON above shows as a
    // missing card and not as a failure.
    for (const auto& credit : credits)
      if (credit)
        cards.push_back(app::PrepaidCreditCard{
            *credit, orgName, "Visa \u2022\u2022\u2022\u2022 4242", [] {},
            [](app::AutoRechargeStatus::Action) {
            }}.body());
    return ScrollView(VStack(24, HAlign::leading, std::move(cards))
                          .maxWidth(1040, Alignment::topLeading())
                          .fillWidth(Alignment::top())
                          .padding(EdgeInsets{32, 32, 40, 32}));
  };
}

// The strips get fixed amounts and machine names, so this page does not depend on the seeded
// credit; only the organization's name comes from the account.
std::function<View()> stripsPage(ShotContext& c) {
  auto orgName = c.account().orgName;
  return [orgName] {
    return VStack(
               16, HAlign::leading,
               app::CreditStripNote{app::CreditStrip::low(250, false), orgName, [] {}}.body(),
               app::CreditStripNote{app::CreditStrip::low(320, true), orgName, [] {}}.body(),
               app::CreditStripNote{app::CreditStrip::out({"render-1", "render-2"}), orgName, [] {}}.body(),
               app::CreditRefusedLine{orgName +
                                      " is out of credit. Add credit and the workspace starts again."}
                   .body())
        .maxWidth(1040, Alignment::topLeading())
        .fillWidth(Alignment::top())
        .padding(EdgeInsets{32, 32, 40, 32})
        .fill(Alignment::top());
  };
}

}  // namespace

void seedCredit(ShotFakes& fakes) {
  // Billing, credit and files shots all call this, in an order none of them controls; the first
  // call seeds and the rest return here.
  if (fakes.find<FakeCredit>()) return;
  auto& credit = fakes.add<FakeCredit>(fakes.orchestrator);
  // The numbers must stay consistent by hand. The top-ups' credit 5000 + 2000 + 5500 makes the
  // 12500 paid, and the first payment date is that of t1. That sum passes the 5000 needed for
  // level 1 and is 7500 short of the 20000 for level 2. Each total is 8 percent above its credit,
  // as with 5000 and 5400.
  credit.setCredit(fakes.account.orgId, R"({
    "available_cents": 4250, "auto_recharge": {"threshold_cents": 500, "amount_cents": 2000},
    "tier": {"level": 1, "machines_at_once": 2, "credit_per_30_days_cents": 50000, "need_paid_cents": 5000},
    "next": {"level": 2, "machines_at_once": 4, "credit_per_30_days_cents": 200000, "need_paid_cents": 20000,
             "need_days": 30},
    "ladder": [{"level": 0}, {"level": 1, "need_paid_cents": 5000}, {"level": 2, "need_paid_cents": 20000},
               {"level": 3, "need_paid_cents": 50000}],
    "paid_cents": 12500, "first_paid_at": "2025-12-20T09:00:00Z",
    "top_ups": [
      {"id": "t1", "credit_cents": 5000, "total_cents": 5400, "source": "manual", "created": "2025-12-20T09:00:00Z"},
      {"id": "t2", "credit_cents": 2000, "total_cents": 2160, "source": "auto", "created": "2025-12-28T14:00:00Z"},
      {"id": "t3", "credit_cents": 5500, "total_cents": 5940, "source": "manual", "created": "2025-12-30T11:30:00Z"}
    ]})");
}

void addCreditShots(ShotRegistry& shots, ShotFakes& fakes) {
  // Seeds at registration, before any page can open and ask for the credit.
  seedCredit(fakes);
  shots.add({.name = "credit-cards",
             .summary = "the billing page's credit, tier and history cards of the account's organization",
             .open = cardsPage,
             .height = ShotPage::Height::content});
  shots.add({.name = "credit-auto-recharge-off",
             .summary =
                 "the credit card with auto-recharge off: never set, a declined charge, no card, and a "
                 "charge waiting for the bank's confirmation",
             .open = autoRechargeOffPage,
             .height = ShotPage::Height::content});
  shots.add({.name = "credit-strips",
             .summary = "the machine pages' low- and out-of-credit strips and the refused-for-credit line",
             .open = stripsPage});
}

}  // namespace quarro::testing::appshots
