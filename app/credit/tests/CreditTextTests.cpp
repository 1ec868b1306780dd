// The wording of prepaid-credit figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "credit/CreditText.hpp"

namespace quarro::app {
namespace {

using platform::foundation::Iso8601;
using Tier = PrepaidCredit::Tier;
using namespace std::chrono_literals;

// The text must be a date-time that parseAny accepts, since its result is dereferenced without a
// check.
PrepaidCredit::Date at(const char* text) {
  return *Iso8601::parseAny(text);
}

TEST(CreditText, AmountsWithAndWithoutCents) {
  struct Case {
    std::int64_t cents;
    const char* usd;
    const char* usdRound;
  };
  // Both forms put the minus sign ahead of the dollar sign and group thousands. The round form
  // drops the cents only when they are zero, so 150 stays "$1.50" while 50000 becomes "$500". The
  // last row is there because the smallest 64-bit value has no positive counterpart: negating it
  // as a signed number would overflow.
  const Case cases[] = {
      {0, "$0.00", "$0"},
      {5, "$0.05", "$0.05"},
      {-1, "-$0.01", "-$0.01"},
      {-99, "-$0.99", "-$0.99"},
      {150, "$1.50", "$1.50"},
      {-2500, "-$25.00", "-$25"},
      {50000, "$500.00", "$500"},
      {123456, "$1,234.56", "$1,234.56"},
      {-123456, "-$1,234.56", "-$1,234.56"},
      {100000000, "$1,000,000.00", "$1,000,000"},
      {99999, "$999.99", "$999.99"},
      {100000, "$1,000.00", "$1,000"},
      {std::numeric_limits<std::int64_t>::min(), "-$92,233,720,368,547,758.08",
       "-$92,233,720,368,547,758.08"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreditText::usd(c.cents), c.usd) << c.cents;
    EXPECT_EQ(CreditText::usdRound(c.cents), c.usdRound) << c.cents;
  }
}

TEST(CreditText, DaysAndMonthsInUtc) {
  // The computer's own zone plays no part.
  ::setenv("TZ", "Pacific/Kiritimati", 1);
  ::tzset();
  // This zone is 14 hours ahead of UTC, so a reading in local time would give 1 March.
  EXPECT_EQ(CreditText::dayMonth(at("2024-02-29T23:59:59Z")), "29 February");
  ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(CreditText::dayMonth(std::nullopt), "");
  EXPECT_EQ(CreditText::dayMonth(at("2024-03-05T10:00:00Z")), "5 March");
  // Half past midnight at +02:00 is 22:30 UTC on the day before, which is 29 February in a leap
  // year. The next line crosses midnight the other way: 23:30 at -05:00 is 04:30 UTC on the 6th.
  EXPECT_EQ(CreditText::dayMonth(at("2024-03-01T00:30:00+02:00")), "29 February");
  EXPECT_EQ(CreditText::dayMonth(at("2024-03-05T23:30:00-05:00")), "6 March");
  EXPECT_EQ(CreditText::dayMonth(at("2024-12-31T23:59:59Z")), "31 December");

  auto now = at("2024-03-10T12:00:00Z");
  struct Case {
    std::optional<PrepaidCredit::Date> date;
    std::int64_t days;
  };
  // Days are whole 24-hour spans rounded down, so 47 hours is 1 and 48 hours is 2. An absent date
  // and one in the future both give 0, not a negative count.
  const Case cases[] = {
      {std::nullopt, 0}, {now - 47h, 1}, {now - 48h, 2},       {now + 1h, 0},
      {now, 0},          {now - 1s, 0},  {now - 24h * 30, 30},
  };
  for (const auto& c : cases) EXPECT_EQ(CreditText::daysSince(c.date, now), c.days);
}

TEST(CreditText, MachinesAtOnce) {
  EXPECT_EQ(CreditText::machinesAtOnce(0), "0 machines at once");
  EXPECT_EQ(CreditText::machinesAtOnce(1), "1 machine at once");
  EXPECT_EQ(CreditText::machinesAtOnce(4), "4 machines at once");
}

TEST(CreditText, NextTierLine) {
  auto now = at("2024-03-31T12:00:00Z");
  // In order: level, machines at once, cents per 30 days, cents that must have been paid, and days
  // since the first payment. This tier asks for $200 and 30 days.
  Tier tier3{3, 4, 200000, 20000, 30};
  struct Case {
    std::int64_t level, paid;
    std::optional<PrepaidCredit::Date> firstPaid;
    Tier next;
    const char* expected;
  };
  // Each part of the line is what is still missing, and a part already met is left out. With 12500
  // paid 12 days ago, 20000 - 12500 leaves $75 and 30 - 12 leaves 18 days. Level 0 gets the first
  // top-up wording whatever has been paid, and without a first payment the full 30 days remain.
  const Case cases[] = {
      {0, 999999, now - 24h * 400, tier3, "Your first top-up opens Tier 3"},
      {2, 12500, now - 24h * 12, tier3, "$75 and 18 days to Tier 3"},
      {2, 19999, now - 24h * 40, tier3, "$0.01 to Tier 3"},
      {2, 20000, now - 24h * 29, tier3, "1 day to Tier 3"},
      {2, 25000, now - 24h * 30, tier3, "Tier 3 opens today"},
      {2, 20000, std::nullopt, tier3, "30 days to Tier 3"},
      {2, 12550, now - 24h * 30, tier3, "$74.50 to Tier 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    PrepaidCredit credit;
    credit.tier.level = c.level;
    credit.paidCents = c.paid;
    credit.firstPaidAt = c.firstPaid;
    EXPECT_EQ(CreditText::nextTierLine(credit, c.next, now), c.expected);
  }
}

TEST(CreditText, NextTierLineHoldsFiguresAtTheEndsOfTheRange) {
  constexpr auto most = std::numeric_limits<std::int64_t>::max();
  constexpr auto least = std::numeric_limits<std::int64_t>::min();
  PrepaidCredit credit;
  credit.tier.level = 1;
  credit.paidCents = least;
  auto now = at("2024-03-31T12:00:00Z");
  // The largest need minus the smallest paid figure doesn't fit in 64 bits, so the expected text
  // is the largest value that does, not a wrapped one. A hugely negative need for days counts as
  // met.
  EXPECT_EQ(CreditText::nextTierLine(credit, Tier{2, 0, 0, most, least}, now),
            "$92,233,720,368,547,758.07 to Tier 2");
  credit.paidCents = most;
  // Here the payment need is met by far and no first payment date is set, so the whole 3 days
  // remain.
  EXPECT_EQ(CreditText::nextTierLine(credit, Tier{2, 0, 0, least, 3}, now), "3 days to Tier 2");
}

TEST(CreditText, Unlocks) {
  // The amount uses the round form, without cents when they are zero, and a single machine takes
  // the singular.
  EXPECT_EQ(CreditText::unlocks(Tier{2, 1, 50000, 0, 0}),
            "Unlocks $500 per month and 1 machine at once. Credit we gave you doesn't count.");
  EXPECT_EQ(CreditText::unlocks(Tier{3, 4, 123456, 0, 0}),
            "Unlocks $1,234.56 per month and 4 machines at once. Credit we gave you doesn't count.");
}

// Builds a record whose rung i has level i and needs needs[i] cents. Only the level of the current
// tier is set, so its own need stays at the default and the real threshold has to come from the
// ladder.
PrepaidCredit onLadder(std::vector<std::int64_t> needs, std::int64_t level, std::int64_t paid) {
  PrepaidCredit credit;
  for (std::size_t i = 0; i < needs.size(); ++i)
    credit.ladder.push_back(Tier{static_cast<std::int64_t>(i), 1, 0, needs[i], 0});
  credit.tier.level = level;
  credit.paidCents = paid;
  return credit;
}

TEST(CreditText, TrackFill) {
  std::vector<std::int64_t> ladder{0, 5000, 20000, 50000};
  struct Case {
    PrepaidCredit credit;
    double fill;
  };
  // The four rungs make three equal gaps. At level 1 with 12500 paid, (12500 - 5000) / (20000 -
  // 5000) is half of the second gap, so the fill is (1 + 0.5) / 3 = 0.5. Payments outside the gap
  // are held to its ends, giving 1/3 and 2/3. A gap between equal needs adds nothing, and a level
  // that isn't on the ladder gives 0.
  const Case cases[] = {
      {onLadder({0}, 0, 0), 0},
      {onLadder({}, 0, 0), 0},
      {onLadder(ladder, 7, 12500), 0},
      {onLadder(ladder, 3, 0), 1},
      {onLadder(ladder, 1, 12500), 0.5},
      {onLadder(ladder, 0, 0), 0},
      {onLadder(ladder, 1, 1000), 1.0 / 3},
      {onLadder(ladder, 1, 99999), 2.0 / 3},
      {onLadder({0, 5000, 5000}, 1, 9000), 0.5},
      {onLadder({0, 0}, 0, 100), 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(CreditText::trackFill(c.credit), c.fill);
}

TEST(CreditText, TrackLabels) {
  // The current rung shows the $125 actually paid, not its $50 threshold, while the rung ahead
  // shows its threshold.
  auto credit = onLadder({0, 5000, 20000}, 1, 12500);
  EXPECT_EQ(CreditText::trackLabel(credit, credit.ladder[0]), "First top-up");
  EXPECT_EQ(CreditText::trackLabel(credit, credit.ladder[1]), "$125 paid");
  EXPECT_EQ(CreditText::trackLabel(credit, credit.ladder[2]), "$200 paid");
  // A threshold of a single cent also reads as the first top-up, because any payment meets it.
  auto start = onLadder({1, 5050}, 0, 0);
  EXPECT_EQ(CreditText::trackLabel(start, start.ladder[0]), "First top-up");
  EXPECT_EQ(CreditText::trackLabel(start, start.ladder[1]), "$50.50 paid");
  // Level 0 alone doesn't bring the first top-up wording: with a threshold of 300 cents the amount
  // is shown.
  auto zeroLevel = onLadder({300}, 0, 0);
  EXPECT_EQ(CreditText::trackLabel(zeroLevel, zeroLevel.ladder[0]), "$3 paid");
}

TEST(CreditText, StoppedFiles) {
  // The name is trimmed before use. One made only of whitespace counts as empty and takes the
  // general wording.
  EXPECT_EQ(CreditText::stoppedFiles(" Studio \n"),
            "Studio is out of credit. Add credit and the workspace starts again.");
  EXPECT_EQ(CreditText::stoppedFiles(" \t\n "),
            "This organization is out of credit. Add credit and the workspace starts again.");
  EXPECT_EQ(CreditText::stoppedFiles(""),
            "This organization is out of credit. Add credit and the workspace starts again.");
}

}  // namespace
}  // namespace quarro::app
