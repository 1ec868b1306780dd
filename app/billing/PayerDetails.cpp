// Reading and writing of PayerDetails as JSON.
#include "billing/PayerDetails.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
auto payerDetailsAddressFields() {
  using json::required;
  return std::tuple{required("line1", &PayerDetails::Address::line1),
                    required("city", &PayerDetails::Address::city),
                    required("country", &PayerDetails::Address::country),
                    required("postal_code", &PayerDetails::Address::postalCode)};
}
}  // namespace

json::Decoded<PayerDetails::Address> PayerDetails::Address::fromJson(const json::Json& j) {
  return json::decodeRecord<PayerDetails::Address>(j, payerDetailsAddressFields());
}
json::Json PayerDetails::Address::toJson() const {
  return json::encodeRecord(*this, payerDetailsAddressFields());
}

namespace {
auto payerDetailsFields() {
  using json::required;
  return std::tuple{required("name", &PayerDetails::name), required("email", &PayerDetails::email),
                    required("address", &PayerDetails::address), required("tax_id", &PayerDetails::taxId)};
}
}  // namespace

json::Decoded<PayerDetails> PayerDetails::fromJson(const json::Json& j) {
  return json::decodeRecord<PayerDetails>(j, payerDetailsFields());
}
json::Json PayerDetails::toJson() const {
  return json::encodeRecord(*this, payerDetailsFields());
}

}  // namespace quarro::app
