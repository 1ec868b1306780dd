// Internet date-times: the two parsing forms, offsets, range checks, and the default output form.
#include "quarro/platform/foundation/Iso8601.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace quarro::platform::foundation {
namespace {

using namespace std::chrono;
using enum FractionalSeconds;

// Gives the expected instant for UTC fields. The sum carries nanoseconds and is then cut to the
// tick of Date. Years far outside the clock's range would overflow here, which is why the tables
// name Date::max() and Date::min() for those rows.
Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds frac = {}) {
  return time_point_cast<Date::duration>(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} +
                                         frac);
}

// One text, the form it must be read with, and the instant it stands for.
struct ParseCase {
  const char* text;
  FractionalSeconds form;
  Date expected;
};

TEST(Iso8601, ReadsBothFormsWithZuluOrOffsets) {
  // The written time is local to its offset, so the offset is subtracted: 10:20:30+02:00 is
  // 08:20:30 UTC, and 10:20:30-05:30 is 15:50:30. Fraction digits count from the left, so ".1" is
  // 100 ms, and a tenth digit is dropped: .1234567891 gives 123456789 ns.
  const ParseCase cases[] = {
      {"2026-01-02T03:04:05Z", none, utc(2026, 1, 2, 3, 4, 5)},
      {"2026-01-02T03:04:05.123Z", required, utc(2026, 1, 2, 3, 4, 5, 123ms)},
      {"2026-01-02T03:04:05.1Z", required, utc(2026, 1, 2, 3, 4, 5, 100ms)},
      {"2025-03-01T10:20:30.123456Z", required, utc(2025, 3, 1, 10, 20, 30, 123456us)},
      {"2025-03-01T10:20:30.1234567891Z", required, utc(2025, 3, 1, 10, 20, 30, 123456789ns)},
      {"2024-03-05T10:20:30+02:00", none, utc(2024, 3, 5, 8, 20, 30)},
      {"2024-03-05T10:20:30.250-05:30", required, utc(2024, 3, 5, 15, 50, 30, 250ms)},
      {"2024-03-05T00:10:00+01:00", none, utc(2024, 3, 4, 23, 10, 0)},  // crosses midnight
      {"2024-03-05t10:20:30z", none, utc(2024, 3, 5, 10, 20, 30)},      // lower-case letters
      {"2024-02-29T23:59:59Z", none, utc(2024, 2, 29, 23, 59, 59)},     // leap day
      {"1969-12-31T23:59:59.5Z", required, utc(1969, 12, 31, 23, 59, 59, 500ms)},
      {"2024-03-05T10:20:30-00:00", none, utc(2024, 3, 5, 10, 20, 30)},
      // Beyond what the clock's ticks can hold: saturates instead of wrapping round.
      {"9999-12-31T23:59:59Z", none, Date::max()},
      {"2300-01-01T00:00:00.5Z", required, Date::max()},
      {"0001-01-01T00:00:00Z", none, Date::min()},
  };
  for (const auto& c : cases) {
    auto date = Iso8601::parse(c.text, c.form);
    // An assertion rather than an expectation, because reading *date from an empty result on the
    // next line would be undefined. It ends the test at the first row that fails to parse.
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(*date, c.expected) << c.text;
    // parseAny is not told the form and must reach the same instant for whole and fractional
    // seconds alike.
    EXPECT_EQ(Iso8601::parseAny(c.text), c.expected) << c.text;
  }
}

TEST(Iso8601, RejectsOtherShapesAndOutOfRangeFields) {
  // The form is strict in both directions: a fraction is refused under none and its absence is
  // refused under required. The other rows break one shape or range rule at a time, and day limits
  // depend on month and year, so 29 February fails in 2025 but is read in 2024.
  const std::pair<const char*, FractionalSeconds> cases[] = {
      {"", none},
      {"2026-01-02T03:04:05.123Z", none},   // fraction where whole seconds are asked for
      {"2026-01-02T03:04:05Z", required},   // whole seconds where a fraction is asked for
      {"2026-01-02T03:04:05.Z", required},  // dot without digits
      {"2026-01-02T03:04:05", none},        // no zone
      {"2026-01-02 03:04:05Z", none},       // space instead of T
      {"2026-01-02T03:04Z", none},          // no seconds
      {"2026-1-02T03:04:05Z", none},        // one-digit month
      {"2026-01-02T03:04:05+0200", none},   // offset without colon
      {"2026-01-02T03:04:05+02", none},     // offset without minutes
      {"2026-13-02T03:04:05Z", none},       // month 13
      {"2026-00-02T03:04:05Z", none},       // month 0
      {"2025-02-29T03:04:05Z", none},       // not a leap year
      {"2026-04-31T03:04:05Z", none},       // April has 30 days
      {"2026-01-02T24:00:00Z", none},       // hour 24
      {"2026-01-02T03:60:05Z", none},       // minute 60
      {"2026-01-02T03:04:61Z", none},       // second 61
      {"2026-01-02T03:04:05+24:00", none},  // offset hour 24
      {"2026-01-02T03:04:05+02:60", none},  // offset minute 60
      {"2026-01-02T03:04:05Zjunk", none},   // trailing text
      {" 2026-01-02T03:04:05Z", none},      // leading space
      {"yesterday", none},
      {"2026-01-02", none},  // date only
  };
  for (const auto& [text, form] : cases) {
    EXPECT_FALSE(Iso8601::parse(text, form)) << '"' << text << '"';
  }
  // A dot without digits fits neither form, so trying both must still fail.
  EXPECT_FALSE(Iso8601::parseAny("2026-01-02T03:04:05.Z"));
  EXPECT_FALSE(Iso8601::parseAny("last tuesday"));
}

TEST(Iso8601, WritesThePlatformDefaultFormAndMilliseconds) {
  // The fraction has nine digits, so the checks below show how much of it each form keeps: none of
  // it, or exactly three digits.
  Date date = utc(2026, 1, 2, 3, 4, 5, 123456789ns);
  EXPECT_EQ(Iso8601::format(date), "2026-01-02T03:04:05Z");
  EXPECT_EQ(Iso8601::format(date, required), "2026-01-02T03:04:05.123Z");
  // The fractional form writes its three digits even when they are all zero.
  EXPECT_EQ(Iso8601::format(utc(2026, 1, 2, 3, 4, 5), required), "2026-01-02T03:04:05.000Z");
  // The offset is added to the UTC time before writing and then appended: 03:04:05 becomes
  // 05:04:05+02:00.
  EXPECT_EQ(Iso8601::format(date, none, hours{2}), "2026-01-02T05:04:05+02:00");
  // Going back 5:30 from 03:04:05 lands on the day before at 21:34:05, while the milliseconds stay
  // untouched.
  EXPECT_EQ(Iso8601::format(date, required, -(hours{5} + minutes{30})), "2026-01-01T21:34:05.123-05:30");
  // This instant is half a second before the epoch, so its count is negative. Splitting it needs
  // rounding down, to second 59 plus 500 ms; rounding towards zero would give the wrong second.
  EXPECT_EQ(Iso8601::format(utc(1969, 12, 31, 23, 59, 59, 500ms), required), "1969-12-31T23:59:59.500Z");
}

TEST(Iso8601, WritesTheEndsOfTheClockWithoutWrapping) {
  // The fraction is rounded down, not to nearest. The smallest 64-bit nanosecond count ends in
  // .145224192 and is written .145, and the largest ends in .854775807 and is written .854, where
  // nearest would give .855.
  EXPECT_EQ(Iso8601::format(Date::min(), required), "1677-09-21T00:12:43.145Z");
  // Moving the earliest instant 14 hours further back, or the latest one forward, leaves the range
  // of the clock's own ticks. The offset therefore cannot be added in those ticks without
  // overflow.
  EXPECT_EQ(Iso8601::format(Date::min(), none, -hours{14}), "1677-09-20T10:12:43-14:00");
  EXPECT_EQ(Iso8601::format(Date::max(), required), "2262-04-11T23:47:16.854Z");
  EXPECT_EQ(Iso8601::format(Date::max(), none, hours{14}), "2262-04-12T13:47:16+14:00");
}

TEST(Iso8601, RoundTripsThroughTextInBothForms) {
  for (Date date :
       {utc(2026, 1, 2, 3, 4, 5), utc(2000, 2, 29, 12, 0, 0, 999ms), utc(1999, 12, 31, 23, 59, 59)}) {
    EXPECT_EQ(Iso8601::parse(Iso8601::format(date, required), required), date);
    // Written 90 minutes behind UTC, so parsing has to undo the offset. The whole-second form
    // loses the fraction, hence the comparison with the date rounded down: 999 ms past noon comes
    // back as noon.
    EXPECT_EQ(Iso8601::parse(Iso8601::format(date, none, minutes{-90}), none), floor<seconds>(date));
  }
}

TEST(Iso8601, LocalOffsetFollowsTheTimeZone) {
  // TZ belongs to the whole process, and tzset makes the C library read it again. Each change
  // needs that call before the offset is asked for.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(Iso8601::localUtcOffset(utc(2026, 7, 1, 0, 0, 0)), minutes{0});
  // The sign in this form counts hours west of UTC, so a minus means ahead of UTC and the expected
  // offset is positive.
  setenv("TZ", "XYZ-02:30", 1);  // POSIX form: 2h30 east of UTC, no daylight saving
  tzset();
  EXPECT_EQ(Iso8601::localUtcOffset(utc(2026, 7, 1, 0, 0, 0)), hours{2} + minutes{30});
  // Removed again so that later tests in the same process do not run in the made-up zone.
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace quarro::platform::foundation
