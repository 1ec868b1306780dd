// The billing pages' dates, always in UTC with English month names, and the text of a billing period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarro::app {

struct BillingFormat {
  // Each takes unix seconds: "March 2025", "Mar 5, 2025", "Mar 5", "5", "2025".
  static std::string monthYear(std::int64_t unix);
  static std::string monthDayYear(std::int64_t unix);
  static std::string monthDay(std::int64_t unix);
  static std::string dayOnly(std::int64_t unix);
  static std::string yearOnly(std::int64_t unix);
  // "Mar 1 – 31, 2025" within one month, else "Mar 15 – Apr 14, 2025" (the end's year only); none when
  // either end is missing.
  static std::optional<std::string> period(std::optional<std::int64_t> start,
                                           std::optional<std::int64_t> end);
  // Year and month in UTC, for telling months apart.
  static std::pair<int, unsigned> yearMonth(std::int64_t unix);
  // "$1,234.56"; the sign goes before the "$": "-$0.01".
  static std::string usd(std::int64_t cents);
  // The card on file: "Visa •••• 4242"; "your card" without the last four digits.
  static std::string cardLabel(std::optional<std::string> brand, std::optional<std::string> last4);
};

}  // namespace quarro::app
