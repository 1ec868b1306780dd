// Display text of amounts: balances and prices in cents, hourly rates in dollars.
// Always "." as decimal point and no grouping, whatever the process locale.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::app {

struct Money {
  Money() = delete;
  // Dollars that may carry fractions of a cent: "$0.125", "-$0.50".
  static std::string rate(double dollars);
  // Cents with two decimals: "$123.45", "-$2.50".
  static std::string billing(std::int64_t cents);
  // Cents as compactly as possible: "$12", "$12.50", "$-1.50".
  static std::string format(std::int64_t cents);
};

}  // namespace quarro::app
