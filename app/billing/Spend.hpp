// An account's spending summary.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "billing/SpendUnit.hpp"

namespace quarro::app {

struct Spend {
  std::int64_t hourlyCents = 0;
  std::int64_t dailyCents = 0;
  std::vector<SpendUnit> units;
  std::int64_t periodSpentCents = 0;
  std::int64_t periodOpenCents = 0;
  std::int64_t periodToDateCents = 0;
  std::optional<std::int64_t> capCents;
  bool capFixed = false;
  std::optional<std::int64_t> runwayMinutes;
  std::int64_t asOf = 0;
  bool sharedIncluded = false;

  static auto fields() {
    using json::defaulted;
    using S = Spend;
    const std::int64_t zero = 0;
    return std::tuple{defaulted("hourly_cents", &S::hourlyCents, zero),
                      defaulted("daily_cents", &S::dailyCents, zero),
                      defaulted("units", &S::units, std::vector<SpendUnit>{}),
                      defaulted("period_spent_cents", &S::periodSpentCents, zero),
                      defaulted("period_open_cents", &S::periodOpenCents, zero),
                      defaulted("period_to_date_cents", &S::periodToDateCents, zero),
                      json::optional("cap_cents", &S::capCents),
                      defaulted("cap_fixed", &S::capFixed, false),
                      json::optional("runway_minutes", &S::runwayMinutes),
                      defaulted("as_of", &S::asOf, zero),
                      defaulted("shared_included", &S::sharedIncluded, false)};
  }
};

}  // namespace quarro::app
