// Lengths and cuts of user-typed text in characters as a reader counts them (grapheme clusters), not bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarro::app {

struct Graphemes {
  static std::size_t count(std::string_view text);
  // The first `limit` characters of `text`; the text itself when it has no more.
  static std::string prefix(std::string_view text, std::size_t limit);
};

}  // namespace quarro::app
