// The AES, SHA-256 and hexadecimal helpers of pairing. Hexadecimal is written lower case, two digits per
// byte, without separators, wherever the host interface carries bytes as text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::app {

struct HostCrypto {
  using Bytes = platform::security::Bytes;
  using ByteView = platform::security::ByteView;
  enum class Operation { encrypt, decrypt };

  // AES-128 in ECB mode without padding: the key must be 16 bytes and the input whole 16-byte blocks.
  static std::expected<Bytes, platform::security::SecurityError> cryptECB(ByteView input, ByteView key,
                                                                          Operation operation);
  static Bytes sha256(ByteView data);
  // Either case is read; an odd count or any other character gives nothing, empty text empty bytes.
  static std::optional<Bytes> hexDecode(std::string_view text);
  static std::string hexEncode(ByteView bytes);
};

}  // namespace quarro::app
