// Reading and writing of BillingUsage as JSON.
#include "billing/BillingUsage.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// A single table ties each JSON key to its member, and both fromJson and toJson go through it, so
// a field added here is read and written under the same key.
auto billingUsageFields() {
  using json::optional;
  using U = BillingUsage;
  // Absent dates and currency stay empty, while an absent line_items reads as an empty list and an
  // absent estimated_total as 0.
  return std::tuple{optional("period_start", &U::periodStart), optional("period_end", &U::periodEnd),
                    optional("currency", &U::currency),
                    json::defaulted("line_items", &U::lineItems, std::vector<BillingLineItem>{}),
                    json::defaulted("estimated_total", &U::estimatedTotal, std::int64_t{0})};
}
}  // namespace

json::Decoded<BillingUsage> BillingUsage::fromJson(const json::Json& j) {
  return json::decodeRecord<BillingUsage>(j, billingUsageFields());
}
json::Json BillingUsage::toJson() const {
  return json::encodeRecord(*this, billingUsageFields());
}

}  // namespace quarro::app
