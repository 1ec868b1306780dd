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

// Holds one answer of the billing overview, which the page reads to choose its cards; an empty
// optional means that part wasn't given.
struct BillingOverview {
  bool configured = false;
  std::optional<PaymentMethod> paymentMethod;
  std::optional<BillingUsage> usage;
  std::vector<Invoice> invoices;
  std::optional<SpendCap> spendCap;
  // In cents. Without prepaid credit, the page shows a balance card from 1 cent up.
  std::int64_t creditBalanceCents = 0;
  std::optional<BillingOrg> org;

  static json::Decoded<BillingOverview> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
