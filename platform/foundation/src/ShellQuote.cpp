/*
 * Wraps text in single quotes so that a POSIX shell reads it as one literal word.
 */
#include "quarro/platform/foundation/ShellQuote.hpp"

namespace quarro::platform::foundation {

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
      // and a new one opened.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace quarro::platform::foundation
