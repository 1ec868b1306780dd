// Base64 through OpenSSL's block coder, which needs the exact input: the decoder is checked by hand first.
#include "quarro/platform/security/Base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace quarro::platform::security {

std::string base64Encode(ByteView bytes) {
  // Every started group of 3 bytes takes 4 characters: 4 bytes make 2 groups, so 8 characters. The
  // coder also writes a closing zero byte, which falls on the string's own terminator.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(std::max(written, 0)));
  return text;
}

std::string base64UrlEncode(ByteView bytes) {
  std::string text = base64Encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Each "=" stands for one byte missing from the last group: "QQ==" has padding 2 and decodes to
  // 3 - 2 = 1 byte.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  // EVP_DecodeBlock skips white space at the ends, so it cannot be left to refuse it. An "="
  // before the counted padding fails here too.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    char c = text[i];
    bool valid =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!valid) return std::nullopt;
  }
  Bytes bytes(text.size() / 4 * 3);
  int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  // The block decoder counts padding as zero bytes.
  bytes.resize(static_cast<std::size_t>(decoded) - padding);
  return bytes;
}

}  // namespace quarro::platform::security
