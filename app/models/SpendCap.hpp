// The monthly spend cap of an account; a cap below 1 cent means no cap is set.
#pragma once

#include <cstdint>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct SpendCap {
  std::int64_t capCents = 0;
  std::int64_t spentCents = 0;
  bool reached = false;
  std::int64_t reachedAt = 0;
  bool fixed = false;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("cap_cents", &SpendCap::capCents, std::int64_t{0}),
                      defaulted("spent_cents", &SpendCap::spentCents, std::int64_t{0}),
                      defaulted("reached", &SpendCap::reached, false),
                      defaulted("reached_at", &SpendCap::reachedAt, std::int64_t{0}),
                      defaulted("fixed", &SpendCap::fixed, false)};
  }
  bool operator==(const SpendCap&) const = default;
};

}  // namespace quarro::app
