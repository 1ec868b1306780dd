// What a secure field shows in place of its text (one bullet per character), and its offsets mapped
// between the bound text and the bullets.
#include "SecureFieldText.hpp"

namespace quarro::platform::ui {

std::string displayedFieldText(const TextFieldData& d, const std::string& text) {
  if (!d.secure) return text;
  std::string out;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) out += "\u2022";
  return out;
}

int displayedIndex(const TextFieldData& d, const std::string& text, int index) {
  if (!d.secure) return index;
  int chars = 0;
  for (int i = 0; i < index && i < int(text.size()); ++i)
    if ((static_cast<unsigned char>(text[std::size_t(i)]) & 0xC0) != 0x80) ++chars;
  return chars * 3;  // each bullet is three bytes
}

int boundIndex(const TextFieldData& d, const std::string& text, int displayed) {
  if (!d.secure) return displayed;
  int wanted = displayed / 3, chars = 0;
  for (int i = 0; i < int(text.size()); ++i) {
    if ((static_cast<unsigned char>(text[std::size_t(i)]) & 0xC0) != 0x80) {
      if (chars == wanted) return i;
      ++chars;
    }
  }
  return int(text.size());
}

}  // namespace quarro::platform::ui
