// Amounts are formatted from the integer cents so no amount is rounded through a double.
#include "quarro/platform/foundation/MoneyFormat.hpp"

namespace quarro::platform::foundation {
namespace {

// "1,234,567"
std::string grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string formatCents(std::int64_t cents, MoneyStyle style) {
  // Negating in unsigned arithmetic keeps the smallest int64 exact.
  const std::uint64_t magnitude =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const std::uint64_t whole = magnitude / 100;
  const std::uint64_t rest = magnitude % 100;
  std::string out = cents < 0 ? "-$" : "$";
  out += style == MoneyStyle::cents ? std::to_string(whole) : grouped(whole);
  if (style == MoneyStyle::groupedWhole && rest == 0) return out;
  out += rest < 10 ? ".0" : ".";
  out += std::to_string(rest);
  return out;
}

}  // namespace quarro::platform::foundation
