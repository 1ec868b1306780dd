// Display text of amounts: balances and prices in cents, hourly rates in dollars.
#include "models/Money.hpp"

#include "quarro/platform/foundation/MoneyFormat.hpp"

namespace quarro::app {

namespace foundation = platform::foundation;

std::string Money::rate(double dollars) {
  return foundation::formatDollars(dollars, foundation::FineMoneyStyle::tenthOfCent);
}

std::string Money::billing(std::int64_t cents) {
  return foundation::formatCents(cents, foundation::MoneyStyle::cents);
}

std::string Money::format(std::int64_t cents) {
  return foundation::formatCents(cents, foundation::MoneyStyle::plainWhole,
                                 foundation::MoneySign::afterDollar);
}

}  // namespace quarro::app
