// Reading and writing of PayerDetails as JSON.
#include "billing/PayerDetails.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Maps payer details and their address to JSON through one field table per type. Reading and
// writing both use the same table, so a key changed there changes in both directions at once. The
// address has its own table and appears as a nested record in the payer's.
auto payerDetailsAddressFields() {
  using json::defaulted;
  using A = PayerDetails::Address;
  return std::tuple{defaulted("line1", &A::line1, ""), defaulted("city", &A::city, ""),
                    defaulted("country", &A::country, ""), defaulted("postal_code", &A::postalCode, "")};
}
}  // namespace

json::Decoded<PayerDetails::Address> PayerDetails::Address::fromJson(const json::Json& j) {
  return json::decodeRecord<PayerDetails::Address>(j, payerDetailsAddressFields());
}
json::Json PayerDetails::Address::toJson() const {
  return json::encodeRecord(*this, payerDetailsAddressFields());
}

namespace {
// A missing address falls back to an empty Address, so callers can read its members without
// checking for presence.
auto payerDetailsFields() {
  using json::defaulted;
  using P = PayerDetails;
  return std::tuple{defaulted("name", &P::name, ""), defaulted("email", &P::email, ""),
                    defaulted("address", &P::address, PayerDetails::Address{}),
                    defaulted("tax_id", &P::taxId, "")};
}
}  // namespace

json::Decoded<PayerDetails> PayerDetails::fromJson(const json::Json& j) {
  return json::decodeRecord<PayerDetails>(j, payerDetailsFields());
}
json::Json PayerDetails::toJson() const {
  return json::encodeRecord(*this, payerDetailsFields());
}

}  // namespace quarro::app
