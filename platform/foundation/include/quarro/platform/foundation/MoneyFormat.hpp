// US dollar amounts from integer cents, exact for every int64, "." as decimal point whatever the locale.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::platform::foundation {

enum class MoneyStyle {
  cents,         // "$1234.56", "-$0.05"
  grouped,       // "$1,234.56", "-$1,234.00"
  groupedWhole,  // "$1,234" when the amount is whole dollars, else as grouped: "$1,234.56"
};

std::string formatCents(std::int64_t cents, MoneyStyle style);

}  // namespace quarro::platform::foundation
