// Each money style over ordinary, negative and extreme amounts.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "quarro/platform/foundation/MoneyFormat.hpp"

namespace quarro::platform::foundation {
namespace {

TEST(MoneyFormat, FormatsEachStyle) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t cents;
    const char* plain;
    const char* grouped;
    const char* whole;
  };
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
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::cents), c.plain) << c.cents;
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::grouped), c.grouped) << c.cents;
    EXPECT_EQ(formatCents(c.cents, MoneyStyle::groupedWhole), c.whole) << c.cents;
  }
}

}  // namespace
}  // namespace quarro::platform::foundation
