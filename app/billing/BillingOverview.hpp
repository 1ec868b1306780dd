// The billing of the account or of one organization.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "billing/BillingOrg.hpp"
#include "billing/BillingUsage.hpp"
#include "billing/Invoice.hpp"
#include "billing/PaymentMethod.hpp"
#include "models/SpendCap.hpp"

namespace quarro::app {

struct BillingOverview {
  bool configured = false;
  std::optional<PaymentMethod> paymentMethod;
  std::optional<BillingUsage> usage;
  std::vector<Invoice> invoices;
  std::optional<SpendCap> spendCap;
  std::int64_t creditBalanceCents = 0;
  std::optional<BillingOrg> org;

  static auto fields() {
    using json::optional;
    using B = BillingOverview;
    return std::tuple{json::defaulted("configured", &B::configured, false),
                      optional("payment_method", &B::paymentMethod),
                      optional("usage", &B::usage),
                      json::defaulted("invoices", &B::invoices, std::vector<Invoice>{}),
                      optional("spend_cap", &B::spendCap),
                      json::defaulted("credit_balance_cents", &B::creditBalanceCents, std::int64_t{0}),
                      optional("org", &B::org)};
  }
};

}  // namespace quarro::app
