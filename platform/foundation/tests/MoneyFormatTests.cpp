// Each money style over ordinary, negative and extreme amounts, and prices with fractions of a cent.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "quarro/platform/foundation/MoneyFormat.hpp"

namespace quarro::platform::foundation {
namespace {

TEST(MoneyFormat, FormatsEachStyle) {
  // The magnitude of the smallest value is one more than the largest signed value, so it cannot be
  // negated as a signed 64-bit number. The sign and the digits have to be handled apart.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t cents;
    const char* plain;
    const char* grouped;
    const char* whole;
  };
  // The whole style drops the cents only when they are zero: 123400 becomes "$1,234", but 123456
  // keeps ".56". Amounts under a dollar keep a leading zero, and single cents are padded to two
  // digits.
  const Case cases[] = {
      {0, "$0.00", "$0.00", "$0"},
      {5, "$0.05", "$0.05", "$0.05"},
      {50, "$0.50", "$0.50", "$0.50"},
      {123456, "$1234.56", "$1,234.56", "$1,234.56"},
      {123400, "$1234.00", "$1,234.00", "$1,234"},
      {-5, "-$0.05", "-$0.05", "-$0.05"},
      {-123400, "-$1234.00", "-$1,234.00", "-$1,234"},
      {100000000, "$1000000.00", "$1,000,000.00", "$1,000,000"},
      {kMax, "$92233720368547758.07", "$92,233,720,368,547,758.07", "$92,233,720,368,547,758.07"},
      {kMin, "-$92233720368547758.08", "-$92,233,720,368,547,758.08", "-$92,233,720,368,547,758.08"},
  };
  for (const auto& c : cases) {
    // No sign position is given in these calls, so they also pin the default: the minus goes
    // before the dollar sign.
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::cents), c.plain) << c.cents;
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::grouped), c.grouped) << c.cents;
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::groupedWhole), c.whole) << c.cents;
  }
}

TEST(MoneyFormat, ShortStylesDropWhatTheAmountDoesNotNeed) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t cents;
    const char* plainWhole;
    const char* groupedShort;
  };
  // The two styles shorten differently. plainWhole drops the cents only when both digits are zero,
  // so 1250 stays "$12.50". groupedShort also drops a single trailing zero, so 1250 becomes
  // "$12.5" and 50 becomes "$0.5".
  const Case cases[] = {
      {0, "$0", "$0"},
      {5, "$0.05", "$0.05"},
      {50, "$0.50", "$0.5"},
      {1200, "$12", "$12"},
      {1250, "$12.50", "$12.5"},
      {123456, "$1234.56", "$1,234.56"},
      {100000000, "$1000000", "$1,000,000"},
      {-150, "-$1.50", "-$1.5"},
      {kMin, "-$92233720368547758.08", "-$92,233,720,368,547,758.08"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::plainWhole), c.plainWhole) << c.cents;
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::groupedShort), c.groupedShort) << c.cents;
  }
}

TEST(MoneyFormat, PutsTheSignWhereAsked) {
  // Holds one amount and style with the text for each sign position.
  struct Case {
    std::int64_t cents;
    MoneyStyle style;
    const char* before;
    const char* after;
  };
  // Only the place of the minus changes; grouping and shortening follow the style as before. The
  // positive row must read the same both ways, since no plus sign is written.
  const Case cases[] = {
      {-5, MoneyStyle::cents, "-$0.05", "$-0.05"},
      {-123400, MoneyStyle::groupedWhole, "-$1,234", "$-1,234"},
      {-200, MoneyStyle::plainWhole, "-$2", "$-2"},
      {-123450, MoneyStyle::groupedShort, "-$1,234.5", "$-1,234.5"},
      {5, MoneyStyle::cents, "$0.05", "$0.05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatCents(c.cents, c.style, MoneySign::beforeDollar), c.before) << c.cents;
    EXPECT_EQ(formatCents(c.cents, c.style, MoneySign::afterDollar), c.after) << c.cents;
  }
}

TEST(MoneyFormat, FinePricesKeepFractionsOfACent) {
  struct Case {
    double dollars;
    FineMoneyStyle style;
    MoneySign sign;
    const char* text;
  };
  // Short names keep each row of the table on one line.
  constexpr auto tenth = FineMoneyStyle::tenthOfCent;
  constexpr auto hundredth = FineMoneyStyle::hundredthOfCent;
  constexpr auto before = MoneySign::beforeDollar;
  constexpr auto after = MoneySign::afterDollar;
  const double inf = std::numeric_limits<double>::infinity();
  // tenthOfCent and hundredthOfCent keep at least two decimals and go up to three and four: 2
  // gives "$2.00", 0.125 gives "$0.125" and 0.01234567 gives "$0.0123". threeDecimals is a fixed
  // width, so 0.05 becomes "$0.050". Infinities carry their own sign after the dollar, a plus
  // included.
  const Case cases[] = {
      {0.12, tenth, before, "$0.12"},
      {0.125, tenth, before, "$0.125"},
      {2, tenth, before, "$2.00"},
      {-0.5, tenth, before, "-$0.50"},
      {-0.125, tenth, after, "$-0.125"},
      {0.005, hundredth, after, "$0.005"},
      {0.1, hundredth, after, "$0.10"},
      {0.0125, hundredth, after, "$0.0125"},
      {0.01234567, hundredth, after, "$0.0123"},
      {2.5, hundredth, after, "$2.50"},
      {0, hundredth, after, "$0.00"},
      {-0.0125, hundredth, after, "$-0.0125"},
      {-0.0125, hundredth, before, "-$0.0125"},
      {0.045, FineMoneyStyle::threeDecimals, before, "$0.045"},
      {0.05, FineMoneyStyle::threeDecimals, before, "$0.050"},
      {-0.0451, FineMoneyStyle::threeDecimals, before, "-$0.045"},
      {std::numeric_limits<double>::quiet_NaN(), hundredth, after, "$NaN"},
      {inf, tenth, before, "$+Inf"},
      {-inf, hundredth, after, "$-Inf"},
  };
  // Texts are compared, not numbers, so the NaN row can match even though NaN never equals itself.
  for (const auto& c : cases) EXPECT_EQ(formatDollars(c.dollars, c.style, c.sign), c.text) << c.dollars;
}

TEST(MoneyFormat, GroupsDigitsInThrees) {
  struct Case {
    std::uint64_t value;
    const char* text;
  };
  // 999 and 1000 mark where the first comma appears. The largest unsigned value has 20 digits, so
  // its first group holds two digits and six commas follow; it would not fit in a signed 64-bit
  // argument.
  const Case cases[] = {{0, "0"},
                        {999, "999"},
                        {1000, "1,000"},
                        {1234567, "1,234,567"},
                        {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) EXPECT_EQ(groupThousands(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace quarro::platform::foundation
