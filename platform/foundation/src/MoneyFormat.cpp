// Amounts in cents are formatted from the integer so no amount is rounded through a double.
#include "quarro/platform/foundation/MoneyFormat.hpp"

#include <charconv>
#include <cmath>

namespace quarro::platform::foundation {
namespace {

std::string prefix(bool negative, MoneySign sign) {
  if (!negative) return "$";
  return sign == MoneySign::beforeDollar ? "-$" : "$-";
}

// Fixed decimals with "." whatever the locale.
std::string fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so it still fits with the point and the
  // four decimals used at most here.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

std::string groupThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three.
    // For 1234567 that is at index 1 with six left and at index 4 with three left. The test on i
    // keeps "123" from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string formatCents(std::int64_t cents, MoneyStyle style, MoneySign sign) {
  // Negating in unsigned arithmetic keeps the smallest int64 exact.
  const std::uint64_t magnitude =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const std::uint64_t whole = magnitude / 100;
  const std::uint64_t rest = magnitude % 100;
  std::string out = prefix(cents < 0, sign);
  const bool plain = style == MoneyStyle::cents || style == MoneyStyle::plainWhole;
  out += plain ? std::to_string(whole) : groupThousands(whole);
  // The cents and grouped styles keep zero cents, so 500 gives "$5.00"; the others give "$5".
  if (rest == 0 && style != MoneyStyle::cents && style != MoneyStyle::grouped) return out;
  // 550 gives "$5.5" in this style, while 505 falls through to "$5.05".
  if (style == MoneyStyle::groupedShort && rest % 10 == 0) return out + "." + std::to_string(rest / 10);
  // to_string does not pad, so 5 cents need the extra zero.
  out += rest < 10 ? ".0" : ".";
  out += std::to_string(rest);
  return out;
}

std::string formatDollars(double dollars, FineMoneyStyle style, MoneySign sign) {
  // These come first because the rounding and digit work below needs a finite number. `sign` has
  // no effect on them.
  if (std::isnan(dollars)) return "$NaN";
  if (std::isinf(dollars)) return dollars > 0 ? "$+Inf" : "$-Inf";
  const double magnitude = std::fabs(dollars);
  std::string digits;
  if (style == FineMoneyStyle::tenthOfCent) {
    const double hundredths = dollars * 100;
    // The tolerance absorbs binary error: 0.29 * 100 is slightly under 29 and still counts as
    // whole cents, while 0.125 gives 12.5 and gets a third decimal.
    const bool subCent = std::fabs(hundredths - std::round(hundredths)) > 0.000001;
    digits = fixed(magnitude, subCent ? 3 : 2);
  } else if (style == FineMoneyStyle::threeDecimals) {
    digits = fixed(magnitude, 3);
  } else {
    // Trailing zeros are then dropped down to two decimals: "1.5000" becomes "1.50" and "0.1250"
    // becomes "0.125".
    digits = fixed(magnitude, 4);
    while (digits.back() == '0' && digits.size() - digits.find('.') - 1 > 2) digits.pop_back();
  }
  return prefix(dollars < 0, sign) + digits;
}

}  // namespace quarro::platform::foundation
