// Name comparisons over ICU's character properties.
#include "support/Unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quarro::cli {

namespace detail {

// Decodes UTF-8 one code point at a time and builds comparison, lower-casing and character classes
// on ICU. nextChar needs an index inside the text, moves it past what it consumed and yields
// U+FFFD for ill-formed bytes; equalFold and forEachChar both advance through it.
char32_t nextChar(std::string_view text, std::size_t& i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace detail

namespace {

void appendUtf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t len = 0;
  UBool err = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, c, err);
  // U8_APPEND flags a value that cannot be encoded, and nothing is appended then.
  if (!err) out.append(buf, static_cast<std::size_t>(len));
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = detail::nextChar(a, i), y = detail::nextChar(b, j);
    if (x != y && u_foldCase(static_cast<UChar32>(x), U_FOLD_CASE_DEFAULT) !=
                      u_foldCase(static_cast<UChar32>(y), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // Both texts must be used up: "ab" against "abc" leaves the loop with j at 2 of 3.
  return i == a.size() && j == b.size();
}

std::string toLower(std::string_view text) {
  std::string out;
  forEachChar(text, [&](char32_t c, std::string_view bytes) {
    // U+FFFD may also stand in the text itself, as these three bytes, so the source bytes tell it
    // from a decoding error.
    if (c == U'\uFFFD' && bytes != "\xEF\xBF\xBD") {
      out.append(bytes);  // keep bytes that are not UTF-8 as they are
    } else {
      appendUtf8(out, u_tolower(static_cast<UChar32>(c)));
    }
  });
  return out;
}

bool isLetter(char32_t c) {
  auto t = u_charType(static_cast<UChar32>(c));
  // ICU numbers its five letter categories consecutively, from upper case to other letter, so a
  // range check covers them.
  return t >= U_UPPERCASE_LETTER && t <= U_OTHER_LETTER;
}

bool isDecimalDigit(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace quarro::cli
