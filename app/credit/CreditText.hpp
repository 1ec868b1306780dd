// The words and numbers of prepaid credit: dollar amounts, days, tier lines and the
// tier track. Always in fixed locales: US English for money, British English in UTC for dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "credit/PrepaidCredit.hpp"

namespace quarro::app {

struct CreditText {
  using Date = PrepaidCredit::Date;

  // "$1,234.56"; the sign goes before the "$": "-$0.01".
  static std::string usd(std::int64_t cents);
  // "$500" for whole dollars, otherwise as usd.
  static std::string usdRound(std::int64_t cents);
  // "5 March" in UTC; empty without a date.
  static std::string dayMonth(std::optional<Date> date);
  // Whole days from the date to now; 0 without a date or for a date in the future.
  static std::int64_t daysSince(std::optional<Date> date, Date now);
  // "1 machine at once", "4 machines at once".
  static std::string machinesAtOnce(std::int64_t count);
  // What is still missing to open `next`: "$75 and 18 days to Tier 3".
  static std::string nextTierLine(const PrepaidCredit& credit, const PrepaidCredit::Tier& next, Date now);
  // What a tier gives.
  static std::string unlocks(const PrepaidCredit::Tier& tier);
  // The filled share of the tier track, 0 to 1.
  static double trackFill(const PrepaidCredit& credit);
  // The words under one tier's node of the track.
  static std::string trackLabel(const PrepaidCredit& credit, const PrepaidCredit::Tier& tier);
  // The note on a workspace stopped because its organization ran out of credit.
  static std::string stoppedFiles(std::string_view org);
};

}  // namespace quarro::app
