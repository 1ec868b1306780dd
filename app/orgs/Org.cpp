// Reading and writing of Org as JSON.
#include "orgs/Org.hpp"

#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"

namespace quarro::app {

namespace {
// The one table of JSON keys and members that both decoding and encoding use, so a field added
// here is covered in both directions. A member of Org left out of it would not be carried over.
auto orgFields() {
  using json::defaulted;
  // The fallback values repeat the initializers in Org, such as 0 workspaces and 1 person; keep
  // the two in step.
  return std::tuple{defaulted("id", &Org::id, ""),
                    defaulted("name", &Org::name, ""),
                    json::lenientRole("role", &Org::role),
                    defaulted("signup", &Org::signup, false),
                    defaulted("your_customer", &Org::yourCustomer, false),
                    defaulted("payer_chargeable", &Org::payerChargeable, false),
                    defaulted("owners", &Org::owners, std::vector<PersonRef>{}),
                    defaulted("workspaces", &Org::workspaces, std::int64_t{0}),
                    defaulted("people", &Org::people, std::int64_t{1})};
}
}  // namespace

json::Decoded<Org> Org::fromJson(const json::Json& j) {
  return json::decodeRecord<Org>(j, orgFields());
}
json::Json Org::toJson() const {
  return json::encodeRecord(*this, orgFields());
}

}  // namespace quarro::app
