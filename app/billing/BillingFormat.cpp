// Billing dates through the fixed-locale formatter, in UTC; amounts from the integer cents, grouped the US
// way.
#include "billing/BillingFormat.hpp"

#include <chrono>

#include "quarro/platform/foundation/FixedFormat.hpp"
#include "quarro/platform/foundation/MoneyFormat.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

#include "models/TextTrim.hpp"

namespace quarro::app {

namespace {

using platform::foundation::UnicodeText;

// Turns unix seconds and integer cents into the text the billing pages show. Dates pass through
// one conversion and one UTC formatter, so the machine's time zone can't move a day. A period is
// put together from these smaller pieces, with year and month deciding which of its two forms is
// used.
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
  // Floor rounds down even before 1970, where a plain cast would round towards zero: -1 gives
  // December 1969, not January 1970.
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(at(unix))};
  return {int(ymd.year()), unsigned(ymd.month())};
}

std::optional<std::string> BillingFormat::period(std::optional<std::int64_t> start,
                                                 std::optional<std::int64_t> end) {
  if (!start || !end) return std::nullopt;
  std::string year = yearOnly(*end);
  // Year and month are compared as a pair, so March 2024 and March 2025 don't pass for one month.
  if (yearMonth(*start) == yearMonth(*end))
    return monthDay(*start) + " \u2013 " + dayOnly(*end) + ", " + year;
  return monthDay(*start) + " \u2013 " + monthDay(*end) + ", " + year;
}

std::string BillingFormat::usd(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::grouped);
}

std::string BillingFormat::cardLabel(std::optional<std::string> brand, std::optional<std::string> last4) {
  // Decided before the brand is read, so a brand without digits isn't shown.
  if (!last4 || last4->empty()) return "your card";
  std::string trimmed = trimBlanks(brand.value_or(""));
  std::string name;
  // The brand is trimmed and lowercased for this test, so " AMEX " matches too; "visa" becomes
  // "Visa", and a blank brand "Card".
  if (UnicodeText::lowercased(trimmed) == "amex")
    name = "American Express";
  else if (!trimmed.empty())
    name = UnicodeText::upperFirst(trimmed);
  else
    name = "Card";
  return name + " \u2022\u2022\u2022\u2022 " + *last4;
}

}  // namespace quarro::app
