// Shortcut text is split at '+'; unknown words are ignored, so a malformed shortcut matches no key.
#include "Shortcut.hpp"

#include <cctype>

namespace quarro::platform::ui {

Shortcut Shortcut::parse(const std::string& s) {
  Shortcut out;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find('+', start);
    auto part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "Ctrl")
      out.modifiers = out.modifiers | Modifiers::control;
    else if (part == "Shift")
      out.modifiers = out.modifiers | Modifiers::shift;
    else if (part == "Alt")
      out.modifiers = out.modifiers | Modifiers::option;
    else if (part == "Cmd" || part == "Super")
      out.modifiers = out.modifiers | Modifiers::command;
    else if (part.size() == 1)
      out.key = char32_t(std::tolower(static_cast<unsigned char>(part[0])));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace quarro::platform::ui
