// The small languages inside a logo's attributes: number lists, path data and transform lists. Input is
// outside data: every reader stops at the end of its text and never reads past it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/VectorPath.hpp"

namespace quarro::app {

// Reads numbers, commands and arc flags from a text, separators being space, comma, CR, LF and tab.
class NumberLexer {
 public:
  explicit NumberLexer(std::string_view text) : text_(text) {}
  void skipSeparators();
  // Whether a number may start at the next character after separators (nothing is consumed).
  bool hasNumber() const;
  // A letter other than "e" or "E" after separators, consumed with them; else nothing is consumed.
  std::optional<char32_t> command();
  std::optional<bool> flag();
  std::optional<double> number();
  bool atEnd() const;

 private:
  std::size_t afterSeparators() const;
  char32_t peek(std::size_t at, std::size_t* length = nullptr) const;
  bool isDigit(std::size_t at) const;
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The text without the characters of `set` at both ends.
std::string_view trimmedOf(std::string_view text, std::string_view set);
// ASCII letters lower-cased; names and keywords of the format are ASCII.
std::string lowerAscii(std::string_view text);

struct PathData {
  // Numbers until one cannot be read; whatever follows is ignored.
  static std::vector<double> numbers(std::string_view text);
  // SVG path data; nothing when it draws nothing or has a malformed command.
  static std::optional<VectorPath> parse(std::string_view data);
};

struct TransformList {
  // The list acting right to left; steps it cannot read act as the identity, an unclosed one ends it.
  static Affine parse(std::string_view text);
};

}  // namespace quarro::app
