// Unicode helpers for names: simple case folding, lower case, and letter/digit classes.
#pragma once

#include <string>
#include <string_view>

namespace quarro::cli {

// True when the texts are equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);
// The text with each character mapped to its simple lower case.
std::string toLower(std::string_view text);
// Calls f(code point, its UTF-8 bytes) for each character; invalid bytes come as U+FFFD.
template <class F>
void forEachChar(std::string_view text, F f);

bool isLetter(char32_t c);
bool isDecimalDigit(char32_t c);

namespace detail {
char32_t nextChar(std::string_view text, std::size_t& i);
}

template <class F>
void forEachChar(std::string_view text, F f) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = detail::nextChar(text, i);
    f(c, text.substr(start, i - start));
  }
}

}  // namespace quarro::cli
