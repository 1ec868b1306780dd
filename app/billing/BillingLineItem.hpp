// One line of a billing period's usage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonCodec.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

struct BillingLineItem {
  std::string id;
  std::string label;
  std::optional<std::string> sublabel;
  std::int64_t amount = 0;

  static auto fields() {
    using B = BillingLineItem;
    return std::tuple{json::defaultedBy<B, std::string>("id", &B::id, newRandomUUID),
                      json::defaulted("label", &B::label, ""), json::optional("sublabel", &B::sublabel),
                      json::defaulted("amount", &B::amount, std::int64_t{0})};
  }
};

}  // namespace quarro::app
