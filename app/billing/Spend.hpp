// An account's spending summary.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "billing/SpendUnit.hpp"

namespace quarro::app {

// Holds the spending figures as plain data with zero or empty defaults, which its JSON functions
// read and write.
struct Spend {
  std::int64_t hourlyCents = 0;
  std::int64_t dailyCents = 0;
  std::vector<SpendUnit> units;
  std::int64_t periodSpentCents = 0;
  std::int64_t periodOpenCents = 0;
  std::int64_t periodToDateCents = 0;
  // Absent means that no cap was given, which differs from a cap of 0.
  std::optional<std::int64_t> capCents;
  bool capFixed = false;
  std::optional<std::int64_t> runwayMinutes;
  std::int64_t asOf = 0;
  bool sharedIncluded = false;

  static json::Decoded<Spend> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
