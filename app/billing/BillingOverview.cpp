// Reading and writing of BillingOverview as JSON.
#include "billing/BillingOverview.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Reads and writes the whole overview through one table of keys, with the nested records handled
// as fields of it.
auto billingOverviewFields() {
  using json::optional;
  using B = BillingOverview;
  // Missing invoices become an empty list and a missing balance zero, but a missing cap, card,
  // usage or organization stays empty, so the page can tell "no cap" from a cap of zero.
  return std::tuple{json::defaulted("configured", &B::configured, false),
                    optional("payment_method", &B::paymentMethod),
                    optional("usage", &B::usage),
                    json::defaulted("invoices", &B::invoices, std::vector<Invoice>{}),
                    optional("spend_cap", &B::spendCap),
                    json::defaulted("credit_balance_cents", &B::creditBalanceCents, std::int64_t{0}),
                    optional("org", &B::org)};
}
}  // namespace

json::Decoded<BillingOverview> BillingOverview::fromJson(const json::Json& j) {
  return json::decodeRecord<BillingOverview>(j, billingOverviewFields());
}
json::Json BillingOverview::toJson() const {
  return json::encodeRecord(*this, billingOverviewFields());
}

}  // namespace quarro::app
