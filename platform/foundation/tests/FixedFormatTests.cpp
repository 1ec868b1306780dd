// Dates and numbers in the fixed POSIX locale, whatever the machine's own locale is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarro/platform/foundation/FixedFormat.hpp"

namespace quarro::platform::foundation {
namespace {

using namespace std::chrono;

// Builds the expected instant from calendar fields. sys_days counts in UTC, so the machine's own
// zone never enters, and the hours and minutes are simply added to midnight. The fields are not
// checked here, so callers must pass a real date.
system_clock::time_point at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
}

TEST(FixedFormat, WritesDatesInUtcAndInAGivenZone) {
  struct Case {
    system_clock::time_point time;
    std::string pattern, utc;
  };
  for (auto& c : std::vector<Case>{{at(2026, 1, 1), "d MMM yyyy", "1 Jan 2026"},
                                   {at(2025, 11, 14, 23, 59), "d MMM", "14 Nov"},
                                   {at(2025, 11, 14, 23, 59), "HH:mm", "23:59"},
                                   {at(2024, 2, 29, 7, 5), "yyyy-MM-dd HH:mm", "2024-02-29 07:05"},
                                   {at(1999, 12, 31, 12), "EEE d MMMM", "Fri 31 December"}}) {
    // Both calls must agree on each row, because "UTC" passed as a zone name has to mean the same
    // as the fixed UTC form.
    EXPECT_EQ(FixedFormat::utcDate(c.time, c.pattern), c.utc) << c.pattern;
    EXPECT_EQ(FixedFormat::date(c.time, c.pattern, "UTC"), c.utc) << c.pattern;
  }
  // The same midnight reads 01:00 in January and 02:00 in July, so the offset must be looked up
  // for the date being written, daylight saving included.
  EXPECT_EQ(FixedFormat::date(at(2026, 1, 1), "HH:mm", "Europe/Berlin"), "01:00");
  EXPECT_EQ(FixedFormat::date(at(2026, 7, 1), "HH:mm", "Europe/Berlin"), "02:00");
  // Five hours behind UTC moves midnight on 1 January back to 19:00 on 31 December, so day, month
  // and time must all come from the shifted instant.
  EXPECT_EQ(FixedFormat::date(at(2026, 1, 1), "d MMM HH:mm", "America/New_York"), "31 Dec 19:00");
  // An unknown zone yields no text at all rather than quietly falling back to UTC.
  EXPECT_EQ(FixedFormat::date(at(2026, 1, 1), "HH:mm", "Mars/Olympus"), std::nullopt);
}

TEST(FixedFormat, WritesDecimalsWithAPointAndHalvesAwayFromZero) {
  struct Case {
    double value;
    int digits;
    bool grouped;
    std::string text;
  };
  // 2.5 and 1234567890.125 are exact in binary, so they are true ties and show the rounding rule:
  // 3 and .13. Rounding half to even would give 2 and .12. The sign survives rounding to nothing,
  // so -0.4 with no digits is "-0".
  for (auto& c : std::vector<Case>{{2.5, 0, false, "3"},
                                   {-2.5, 0, false, "-3"},
                                   {0.05, 1, false, "0.1"},
                                   {1, 1, false, "1.0"},
                                   {59.94, 1, false, "59.9"},
                                   {1234.5, 2, false, "1234.50"},
                                   {1234567890.125, 2, true, "1,234,567,890.13"},
                                   {999, 2, true, "999.00"},
                                   {0, 0, false, "0"},
                                   {-0.4, 0, false, "-0"}}) {
    EXPECT_EQ(FixedFormat::decimal(c.value, c.digits, c.grouped), c.text) << c.value;
  }
  // Values that are not finite have fixed spellings, and the digit count adds no decimals to them.
  EXPECT_EQ(FixedFormat::decimal(std::numeric_limits<double>::quiet_NaN(), 1), "NaN");
  EXPECT_EQ(FixedFormat::decimal(std::numeric_limits<double>::infinity(), 1), "INF");
  EXPECT_EQ(FixedFormat::decimal(-std::numeric_limits<double>::infinity(), 1), "-INF");
}

}  // namespace
}  // namespace quarro::platform::foundation
