// What the auto-recharge panel of the credit card says, and the web page its button asks the billing page
// to open.
#pragma once

#include <string>
#include <variant>

#include "billing/HistoryRow.hpp"
#include "credit/PrepaidCredit.hpp"

namespace quarro::app {

struct AutoRechargeStatus {
  struct Action {
    enum class Case { confirm, change, turnOn, changeCard, addCard };
    Case which = Case::turnOn;
    std::string paymentIntent;  // confirm only

    static Action confirm(std::string paymentIntent) { return {Case::confirm, std::move(paymentIntent)}; }
    static Action change() { return {Case::change, {}}; }
    static Action turnOn() { return {Case::turnOn, {}}; }
    static Action changeCard() { return {Case::changeCard, {}}; }
    static Action addCard() { return {Case::addCard, {}}; }
    bool operator==(const Action&) const = default;
  };

  HistoryRow::Tone tone = HistoryRow::Tone::error;
  std::string chip;
  std::string title;
  std::string text;
  Action action;

  bool operator==(const AutoRechargeStatus&) const = default;

  // `card` is the card on file as BillingFormat::cardLabel words it. A set rule wins over a recharge stop.
  static AutoRechargeStatus of(const PrepaidCredit& credit, const std::string& card);
};

}  // namespace quarro::app
