// Reading and writing of BillingOrg as JSON.
#include "billing/BillingOrg.hpp"

#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"

namespace quarro::app {

namespace {
// Lists the organization's JSON keys beside the members they fill, and uses that one list to read
// and to write. A new field needs a member and an entry here.
auto billingOrgFields() {
  using json::defaulted;
  // The two people are optional, since the billing page shows its card reminder only when someone
  // is named as having added the card.
  return std::tuple{defaulted("id", &BillingOrg::id, ""),
                    defaulted("name", &BillingOrg::name, ""),
                    json::lenientRole("role", &BillingOrg::role),
                    defaulted("signup", &BillingOrg::signup, false),
                    defaulted("your_customer", &BillingOrg::yourCustomer, false),
                    json::optional("card_added_by", &BillingOrg::cardAddedBy),
                    defaulted("card_added_by_you", &BillingOrg::cardAddedByYou, false),
                    json::optional("card_holder", &BillingOrg::cardHolder)};
}
}  // namespace

json::Decoded<BillingOrg> BillingOrg::fromJson(const json::Json& j) {
  return json::decodeRecord<BillingOrg>(j, billingOrgFields());
}
json::Json BillingOrg::toJson() const {
  return json::encodeRecord(*this, billingOrgFields());
}

}  // namespace quarro::app
