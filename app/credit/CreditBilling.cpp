/*
 * Connects the billing page to the prepaid credit. The reader fetches a PrepaidCredit, copies its
 * top-ups into the plain fields of BillingCredit and stores the whole record beside them in an
 * any. The credit and tier cards later take that record out again, so the two ends must agree on
 * the stored type. The history card works from rows handed to it and does not touch the record.
 */
#include "credit/CreditBilling.hpp"

#include "credit/CreditEndpoints.hpp"
#include "credit/HistoryCard.hpp"
#include "credit/PrepaidCreditCard.hpp"
#include "credit/PrepaidTierCard.hpp"

namespace quarro::app {
namespace {

platform::dispatch::Async<std::optional<BillingCredit>> read(OrchestratorClient client, std::string orgId) {
  auto credit = co_await credit_api::prepaidCredit(client, std::move(orgId));
  // A failed read and a reply without a record both end as nothing, so the caller can't tell them
  // apart.
  if (!credit || !*credit) co_return std::nullopt;
  BillingCredit out;
  for (const auto& t : (*credit)->topUps)
    out.topUps.push_back({t.id, t.creditCents, t.totalCents, t.source, t.created});
  // Stored as a PrepaidCredit by value, which is the exact type record() asks the any for; storing
  // another type would leave both cards empty.
  out.record = **credit;
  co_return out;
}

// The pointer form of any_cast gives null instead of throwing when the any is empty or holds
// another type. The result points into `credit`, so it must not outlive it.
const PrepaidCredit* record(const BillingCredit& credit) {
  return std::any_cast<PrepaidCredit>(&credit.record);
}

AutoRechargeAction forBilling(const AutoRechargeStatus::Action& action) {
  using C = AutoRechargeStatus::Action::Case;
  using K = AutoRechargeAction::Kind;
  switch (action.which) {
    case C::confirm:
      // The one case that carries data on: the payment intent goes with it, while the others pass
      // an empty string.
      return {K::confirm, action.paymentIntent};
    case C::change:
      return {K::change, {}};
    case C::turnOn:
      return {K::turnOn, {}};
    case C::changeCard:
      return {K::changeCard, {}};
    case C::addCard:
      return {K::addCard, {}};
  }
  // Reached only by a value outside the enum, as each named case returns above.
  return {K::change, {}};
}

}  // namespace

BillingCredit::Reader CreditBilling::reader() {
  return
      [](OrchestratorClient client, std::string orgId) { return read(std::move(client), std::move(orgId)); };
}

PrepaidCards CreditBilling::cards() {
  PrepaidCards cards;
  cards.creditCard = [](const BillingCredit& credit, const std::string& orgName, const std::string& cardLabel,
                        std::function<void()> onOpenWeb,
                        std::function<void(const AutoRechargeAction&)> onAutoRecharge) -> platform::ui::View {
    const auto* c = record(credit);
    if (!c) return {};
    return PrepaidCreditCard{*c, orgName, cardLabel, std::move(onOpenWeb),
                             [onAutoRecharge](AutoRechargeStatus::Action a) {
                               // The callback may be empty, and calling an empty std::function
                               // throws.
                               if (onAutoRecharge) onAutoRecharge(forBilling(a));
                             }};
  };
  cards.tierCard = [](const BillingCredit& credit) -> platform::ui::View {
    const auto* c = record(credit);
    if (!c) return {};
    return PrepaidTierCard{*c};
  };
  cards.historyCard = [](std::vector<HistoryRow> rows, std::function<void(const HistoryRow&)> onOpen) {
    return platform::ui::View(HistoryCard{std::move(rows), std::move(onOpen)});
  };
  return cards;
}

}  // namespace quarro::app
