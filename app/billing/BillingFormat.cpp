// Billing dates through the fixed-locale formatter, in UTC.
#include "billing/BillingFormat.hpp"

#include <chrono>

#include <quarro/platform/foundation/FixedFormat.hpp>

namespace quarro::app {

namespace {

std::chrono::system_clock::time_point at(std::int64_t unix) {
  return std::chrono::system_clock::time_point{std::chrono::seconds{unix}};
}

std::string utc(std::int64_t unix, const char* pattern) {
  return platform::foundation::FixedFormat::utcDate(at(unix), pattern);
}

}  // namespace

std::string BillingFormat::monthYear(std::int64_t unix) {
  return utc(unix, "LLLL yyyy");
}
std::string BillingFormat::monthDayYear(std::int64_t unix) {
  return utc(unix, "MMM d, yyyy");
}
std::string BillingFormat::monthDay(std::int64_t unix) {
  return utc(unix, "MMM d");
}
std::string BillingFormat::dayOnly(std::int64_t unix) {
  return utc(unix, "d");
}
std::string BillingFormat::yearOnly(std::int64_t unix) {
  return utc(unix, "yyyy");
}

std::pair<int, unsigned> BillingFormat::yearMonth(std::int64_t unix) {
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(at(unix))};
  return {int(ymd.year()), unsigned(ymd.month())};
}

std::optional<std::string> BillingFormat::period(std::optional<std::int64_t> start,
                                                 std::optional<std::int64_t> end) {
  if (!start || !end) return std::nullopt;
  std::string year = yearOnly(*end);
  if (yearMonth(*start) == yearMonth(*end))
    return monthDay(*start) + " \u2013 " + dayOnly(*end) + ", " + year;
  return monthDay(*start) + " \u2013 " + monthDay(*end) + ", " + year;
}

}  // namespace quarro::app
