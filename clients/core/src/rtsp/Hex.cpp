// Hexadecimal text to bytes and back.
#include "quarro/client/bytes/Hex.hpp"

namespace quarro::client::bytes {

namespace {

// Converts bytes to lower-case hexadecimal text and reads such text back in either letter case; a
// character that is no hex digit becomes -1, which makes the whole parse fail.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Odd length, a bad digit and empty text all give an empty result, so callers cannot tell them
// apart.
Bytes fromHex(const std::string& text) {
  if (text.size() % 2 != 0) return {};
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digitValue(text[i]);
    const int lo = digitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    // "4f" gives 4 * 16 + 15 = 79.
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string toHex(const Bytes& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace quarro::client::bytes
