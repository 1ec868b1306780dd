// US dollar amounts, "." as decimal point whatever the locale: exact from integer cents for every int64, and
// from a double count of dollars where prices carry fractions of a cent.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::platform::foundation {

enum class MoneyStyle {
  cents,         // "$1234.56", "-$0.05"
  grouped,       // "$1,234.56", "-$1,234.00"
  groupedWhole,  // "$1,234" when the amount is whole dollars, else as grouped: "$1,234.56"
  plainWhole,    // "$1234" when the amount is whole dollars, else as cents: "$1234.50"
  groupedShort,  // grouped, at most two decimals and no trailing zero: "$50", "$1,234.5", "$0.05"
};

// Where the sign of a negative amount stands.
enum class MoneySign {
  beforeDollar,  // "-$1.50"
  afterDollar,   // "$-1.50", as the spend-cap and machine-limit texts write it
};

// Digits grouped by "," in threes the US way, as the grouped styles write whole dollars: "1,234,567".
std::string groupThousands(std::uint64_t value);

std::string formatCents(std::int64_t cents, MoneyStyle style, MoneySign sign = MoneySign::beforeDollar);

enum class FineMoneyStyle {
  // Two decimals, three when the amount has a fraction of a cent: "$0.125", "$2.00".
  tenthOfCent,
  // Four decimals with trailing zeros dropped down to two: "$0.0125", "$0.10", "$2.50".
  hundredthOfCent,
  // Always three decimals, as small hourly prices are quoted: "$0.045", "$0.050".
  threeDecimals,
};

// A price that may carry fractions of a cent; anything not finite reads "$NaN", "$+Inf" or "$-Inf".
std::string formatDollars(double dollars, FineMoneyStyle style, MoneySign sign = MoneySign::beforeDollar);

}  // namespace quarro::platform::foundation
