// The monthly spend cap of an account; a cap below 1 cent means no cap is set.
#pragma once

#include <cstdint>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct SpendCap {
  std::int64_t capCents = 0;
  std::int64_t spentCents = 0;
  bool reached = false;
  std::int64_t reachedAt = 0;
  bool fixed = false;

  static json::Decoded<SpendCap> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const SpendCap&) const = default;
};

}  // namespace quarro::app
