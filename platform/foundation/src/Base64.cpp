// Base64 encoding and strict decoding.
#include "quarro/platform/foundation/Base64.hpp"

namespace quarro::platform::foundation {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// "=" has no value here and gives -1, which is how base64Decode refuses padding in URL text or in
// the middle of standard text.
int sextet(char c, Base64Style style) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (style == Base64Style::url ? '-' : '+')) return 62;
  if (c == (style == Base64Style::url ? '_' : '/')) return 63;
  return -1;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Style style) {
  const char* alphabet = style == Base64Style::url ? kUrl : kStandard;
  std::string out;
  // Every started group of three bytes takes four characters, so 4 bytes reserve 8; unpadded
  // output may use fewer.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes count as zero. The single byte "M" (0x4D) gives 0x4D0000, whose top sextets 19
    // and 16 are "T" and "Q", hence "TQ==" or, in the URL style, "TQ".
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    if (left > 1) {
      out.push_back(alphabet[(n >> 6) & 63]);
    } else if (style == Base64Style::standard) {
      out.push_back('=');
    }
    if (left > 2) {
      out.push_back(alphabet[n & 63]);
    } else if (style == Base64Style::standard) {
      out.push_back('=');
    }
  }
  return out;
}

std::string base64Encode(std::string_view bytes, Base64Style style) {
  return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), style);
}

std::optional<std::string> base64Decode(std::string_view text, Base64Style style) {
  std::size_t length = text.size();
  if (style == Base64Style::standard) {
    // The length is checked with the padding still on, as it no longer needs to be a multiple of
    // four afterwards.
    if (length % 4 != 0) return std::nullopt;
    // At most two "=", and only at the end.
    for (int k = 0; k < 2 && length > 0 && text[length - 1] == '='; ++k) --length;
  }
  // A lone last character carries six bits, too few for a byte.
  if (length % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(length / 4 * 3 + 2);
  // Bits collect at the low end and a byte leaves whenever eight are ready. "TQ==" brings 12 bits:
  // eight become "M" and the last four are dropped. Bytes already written stay above the wanted
  // ones until they shift out, so the mask is needed.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int v = sextet(text[i], style);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace quarro::platform::foundation
