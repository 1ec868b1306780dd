// What the billing page is given of the credit feature: the reader of an organization's credit and the
// three prepaid cards, drawn from the record the reader put in.
#pragma once

#include "billing/BillingCredit.hpp"
#include "billing/BillingScreen.hpp"

namespace quarro::app {

struct CreditBilling {
  CreditBilling() = delete;
  // Fetches with the client given; none when the organization has no readable credit or the read fails.
  static BillingCredit::Reader reader();
  static PrepaidCards cards();
};

}  // namespace quarro::app
