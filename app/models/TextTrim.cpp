// Trimming of user-typed names and descriptions at both ends, by Unicode character class.
#include "models/TextTrim.hpp"

#include <cstdint>
#include <optional>

#include "quarro/platform/foundation/Utf8.hpp"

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
  std::size_t next = at;
  auto c = platform::foundation::decodeUtf8(s, next);
  if (!c) return std::nullopt;
  return std::pair{*c, next - at};
}

std::string trim(std::string_view s, bool (*drop)(char32_t)) {
  std::size_t start = 0;
  while (start < s.size()) {
    auto d = decodeAt(s, start);
    if (!d || !drop(d->first)) break;
    start += d->second;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(s[at]) >> 6) == 0x2) --at;
    auto d = decodeAt(s, at);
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
