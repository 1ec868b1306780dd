/*
 * Turns a complete decimal text into a 64-bit integer, or gives nothing when any part of it does
 * not fit the format.
 */
#include "models/HostInteger.hpp"

#include <charconv>

namespace quarro::app {

std::optional<std::int64_t> HostInteger::parse(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
  // Without the sign check, "+-5" would lose its plus above and then read as -5.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches overflow through the error code and trailing text through the end pointer, so "12a"
  // gives nothing instead of 12.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quarro::app
