/*
 * Turns the prepaid credit state and a card label into the tone, badge, headline, explanation and
 * button of an auto-recharge status. An active rule wins even when an earlier stop is still
 * recorded; otherwise the stop's reason picks the wording, with a plain off state as the fallback.
 */
#include "credit/AutoRechargeStatus.hpp"

#include "credit/CreditText.hpp"

namespace quarro::app {

AutoRechargeStatus AutoRechargeStatus::of(const PrepaidCredit& credit, const std::string& card) {
  using Tone = HistoryRow::Tone;
  using Reason = PrepaidCredit::RechargeStop::Reason;
  if (const auto& rule = credit.autoRecharge)
    return {Tone::success, "ON", "Auto-recharge is on",
            "Below " + CreditText::usdRound(rule->thresholdCents) + ", we add " +
                CreditText::usdRound(rule->amountCents) + " from " + card +
                ", plus tax. If the bank declines, it turns off and we email you.",
            Action::change()};
  // Built before the stop is looked at because several paths below return it unchanged.
  AutoRechargeStatus off{
      Tone::error, "OFF", "Auto-recharge is off",
      "At $0, machines pause and keep their disks. Turn it on to keep the credit topped up.",
      Action::turnOn()};
  const auto& stop = credit.rechargeStopped;
  if (!stop) return off;
  std::string amount = CreditText::usdRound(stop->creditCents);
  std::string date = CreditText::dayMonth(stop->at);
  switch (stop->reason) {
    case Reason::declined:
      return {Tone::error, "OFF", "Your bank declined " + amount + " on " + date,
              "Auto-recharge is off. Machines keep running until the credit reaches $0.",
              Action::changeCard()};
    case Reason::noCard:
      return {Tone::error, "OFF", "Auto-recharge found no card",
              "Add a card, then turn auto-recharge on again.", Action::addCard()};
    case Reason::needsConfirmation:
      // The confirm action dereferences the payment intent, so without one the status offers
      // turning auto-recharge on instead.
      if (!stop->paymentIntent) return off;
      return {Tone::warning, "OFF", "Your bank wants you to confirm " + amount,
              "The charge of " + date + " is waiting. Auto-recharge is off until you confirm it.",
              Action::confirm(*stop->paymentIntent)};
  }
  // Each case returns, so only a reason with no case of its own gets here.
  return off;
}

}  // namespace quarro::app
