// The card on file of an account or organization.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct PaymentMethod {
  std::string brand = "Card";
  std::optional<std::string> last4;
  std::optional<std::int64_t> expMonth;
  std::optional<std::int64_t> expYear;
  std::optional<std::string> detail;

  static json::Decoded<PaymentMethod> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
