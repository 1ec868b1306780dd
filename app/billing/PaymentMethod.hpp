// The card on file of an account or organization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct PaymentMethod {
  std::string brand = "Card";
  std::optional<std::string> last4;
  std::optional<std::int64_t> expMonth;
  std::optional<std::int64_t> expYear;
  std::optional<std::string> detail;

  static auto fields() {
    using json::optional;
    using P = PaymentMethod;
    return std::tuple{json::defaulted("brand", &P::brand, "Card"), optional("last4", &P::last4),
                      optional("exp_month", &P::expMonth), optional("exp_year", &P::expYear),
                      optional("detail", &P::detail)};
  }
};

}  // namespace quarro::app
