// One line of a billing period's usage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

struct BillingLineItem {
  std::string id;
  std::string label;
  std::optional<std::string> sublabel;
  std::int64_t amount = 0;

  static json::Decoded<BillingLineItem> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
