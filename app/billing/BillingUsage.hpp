// Usage of the current billing period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/BillingLineItem.hpp"

namespace quarro::app {

struct BillingUsage {
  std::optional<std::int64_t> periodStart;  // seconds since 1970
  std::optional<std::int64_t> periodEnd;
  std::optional<std::string> currency;
  std::vector<BillingLineItem> lineItems;
  std::int64_t estimatedTotal = 0;

  static auto fields() {
    using json::optional;
    using U = BillingUsage;
    return std::tuple{optional("period_start", &U::periodStart), optional("period_end", &U::periodEnd),
                      optional("currency", &U::currency),
                      json::defaulted("line_items", &U::lineItems, std::vector<BillingLineItem>{}),
                      json::defaulted("estimated_total", &U::estimatedTotal, std::int64_t{0})};
  }
};

}  // namespace quarro::app
