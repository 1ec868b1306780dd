// UTF-8 validity by ICU's decoder, which refuses overlong forms, surrogates and values past U+10FFFF.
#include "quarro/platform/foundation/Utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace quarro::platform::foundation {

bool isValidUtf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i by at least one byte even on malformed input and sets c negative there. Empty text
    // never enters the loop and is valid.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8OrEmpty(std::string text) {
  // All or nothing: one bad byte empties the whole text.
  return isValidUtf8(text) ? std::move(text) : std::string();
}

// On success `at` moves past the character. A malformed byte moves it by one, so a caller's loop
// still advances, while at the end it stays put. Both give nullopt, so compare `at` with the size
// to tell them apart.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at) noexcept {
  if (at >= text.size()) return std::nullopt;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int64_t>(at);
  UChar32 c;
  U8_NEXT(s, i, static_cast<std::int64_t>(text.size()), c);
  if (c < 0) {
    ++at;
    return std::nullopt;
  }
  at = static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

std::size_t utf8CharacterStart(std::string_view text, std::size_t at) noexcept {
  // A position at or past the end gives the size. Otherwise the loop steps back over continuation
  // bytes, whose top bits are 10: in "é", C3 A9, position 1 gives 0.
  if (at >= text.size()) return text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

void appendUtf8(std::string& out, char32_t c) {
  // Surrogates and values past the last code point have no valid UTF-8 form, so U+FFFD is written
  // instead.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace quarro::platform::foundation
