// Usage of the current billing period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/BillingLineItem.hpp"

namespace quarro::app {

// Holds what was used between two optional period bounds as line items and a running total, and
// converts to and from JSON.
struct BillingUsage {
  std::optional<std::int64_t> periodStart;  // seconds since 1970
  std::optional<std::int64_t> periodEnd;
  std::optional<std::string> currency;
  std::vector<BillingLineItem> lineItems;
  // Must match the fallback the decoder uses.
  std::int64_t estimatedTotal = 0;

  static json::Decoded<BillingUsage> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
