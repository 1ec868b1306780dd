// Dates and numbers written the same way on every machine: the fixed "en_US_POSIX" locale (English month
// names, "." as the decimal separator), never the user's.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::platform::foundation {

struct FixedFormat {
  // A time in UTC by an ICU date pattern, e.g. "d MMM yyyy" gives "1 Jan 2026".
  static std::string utcDate(std::chrono::system_clock::time_point time, std::string_view pattern);
  // The same in the time zone `zone` (an IANA name such as "Europe/Berlin"); nothing for an unknown zone.
  static std::optional<std::string> date(std::chrono::system_clock::time_point time, std::string_view pattern,
                                         std::string_view zone);
  // `value` with exactly `fractionDigits` digits after the point, halves rounded away from zero, digits
  // grouped by "," only when `grouped`: 2.5 with 0 digits gives "3", 1234.5 with 2 gives "1234.50".
  // Not-a-number gives "NaN" and infinities "INF" and "-INF".
  static std::string decimal(double value, int fractionDigits, bool grouped = false);
};

}  // namespace quarro::platform::foundation
