// The billing page's credit card: the balance, who pays from it and the auto-recharge panel. It only shows
// and forwards; the billing page opens the web pages.
#pragma once

#include <functional>
#include <string>

#include "credit/AutoRechargeStatus.hpp"
#include "credit/PrepaidCredit.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PrepaidCreditCard {
  PrepaidCredit credit;
  std::string orgName;    // "Your organization" from the billing page when the name is empty
  std::string cardLabel;  // as BillingFormat::cardLabel words the card on file
  std::function<void()> onOpenWeb;
  std::function<void(AutoRechargeStatus::Action)> onAutoRecharge;

  // The panel button's title for an action.
  static std::string buttonTitle(const AutoRechargeStatus::Action& action);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
