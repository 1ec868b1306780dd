// Display text of amounts: balances and prices in cents, hourly rates in dollars.
#include "models/Money.hpp"

#include <cmath>

#include <fmt/format.h>
#include <quarro/platform/foundation/MoneyFormat.hpp>

namespace quarro::app::Money {

std::string rate(double dollars) {
  double magnitude = std::fabs(dollars);
  double hundredths = dollars * 100;
  bool subCent = std::fabs(hundredths - std::round(hundredths)) > 0.000001;
  return fmt::format("{}${}", dollars < 0 ? "-" : "",
                     subCent ? fmt::format("{:.3f}", magnitude) : fmt::format("{:.2f}", magnitude));
}

std::string billing(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::cents);
}

std::string format(std::int64_t cents) {
  if (cents % 100 == 0) return fmt::format("${}", cents / 100);
  return fmt::format("${:.2f}", static_cast<double>(cents) / 100);
}

}  // namespace quarro::app::Money
