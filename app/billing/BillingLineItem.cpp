// Reading and writing of BillingLineItem as JSON.
#include "billing/BillingLineItem.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Describes the line's fields once, as a table that both decoding and encoding use, so the two
// can't come to differ in their keys.
auto billingLineItemFields() {
  using B = BillingLineItem;
  // The id's default is the function itself and not a fixed value, so lines sent without an id
  // don't all share one.
  return std::tuple{json::defaultedBy<B, std::string>("id", &B::id, newRandomUuid),
                    json::defaulted("label", &B::label, ""), json::optional("sublabel", &B::sublabel),
                    json::defaulted("amount", &B::amount, std::int64_t{0})};
}
}  // namespace

json::Decoded<BillingLineItem> BillingLineItem::fromJson(const json::Json& j) {
  return json::decodeRecord<BillingLineItem>(j, billingLineItemFields());
}
json::Json BillingLineItem::toJson() const {
  return json::encodeRecord(*this, billingLineItemFields());
}

}  // namespace quarro::app
