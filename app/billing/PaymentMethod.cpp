// Reading and writing of PaymentMethod as JSON.
#include "billing/PaymentMethod.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Maps a stored payment method to and from JSON through one shared field table, so both directions
// agree on the keys; a missing brand reads as "Card", the struct's own default, while the other
// fields may stay absent.
auto paymentMethodFields() {
  using json::optional;
  using P = PaymentMethod;
  return std::tuple{json::defaulted("brand", &P::brand, "Card"), optional("last4", &P::last4),
                    optional("exp_month", &P::expMonth), optional("exp_year", &P::expYear),
                    optional("detail", &P::detail)};
}
}  // namespace

json::Decoded<PaymentMethod> PaymentMethod::fromJson(const json::Json& j) {
  return json::decodeRecord<PaymentMethod>(j, paymentMethodFields());
}
json::Json PaymentMethod::toJson() const {
  return json::encodeRecord(*this, paymentMethodFields());
}

}  // namespace quarro::app
