// Trimming of user-typed names and descriptions at both ends, by Unicode character class.
#include "orchestrator/TextTrim.hpp"

#include <cstdint>
#include <optional>

namespace quarro::app {
namespace {

bool isSpaceSeparator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}
bool isBlank(char32_t c) {
  return c == 0x09 || isSpaceSeparator(c);
}
bool isWhitespaceOrNewline(char32_t c) {
  return isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The code point starting at `at` and its length in bytes; none for a malformed sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view s, std::size_t at) {
  auto b = static_cast<unsigned char>(s[at]);
  // The high bits of the lead byte give the length: 0xC3 is 11000011, so two bytes. A continuation
  // byte in this place gives 0 and counts as malformed.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > s.size()) return std::nullopt;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    auto cont = static_cast<unsigned char>(s[at + i]);
    if ((cont >> 6) != 0x2) return std::nullopt;
    // Each continuation byte adds six bits: for C2 A0, c is 2, then (2 << 6) | 0x20 = 0xA0, the
    // no-break space.
    c = (c << 6) | (cont & 0x3F);
  }
  return std::pair{c, len};
}

// Malformed bytes end the trimming on their side and stay in the result.
std::string trim(std::string_view s, bool (*drop)(char32_t)) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto d = decodeAt(s, start);
    if (!d || !drop(d->first)) break;
    start += d->second;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Steps back to the lead byte of the last character; for E3 80 80 that is two bytes back.
    std::size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(s[at]) >> 6) == 0x2) --at;
    auto d = decodeAt(s, at);
    // The character must reach exactly to `end`. In 20 80 the space ends one byte early, so the
    // stray byte stops the loop instead of being cut off with it.
    if (!d || at + d->second != end || !drop(d->first)) break;
    end = at;
  }
  return std::string(s.substr(start, end - start));
}

}  // namespace

std::string trimBlanks(std::string_view text) {
  return trim(text, isBlank);
}
std::string trimWhitespaceAndNewlines(std::string_view text) {
  return trim(text, isWhitespaceOrNewline);
}

}  // namespace quarro::app
