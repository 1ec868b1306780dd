// AES-128 in ECB mode without padding: each 16-byte block on its own, as the pairing exchange needs it.
#pragma once

#include <expected>

#include "quarro/platform/security/Bytes.hpp"
#include "quarro/platform/security/SecurityError.hpp"

namespace quarro::platform::security {

// The key must be 16 bytes and the input a whole number of 16-byte blocks (empty input gives empty output);
// anything else is `invalidInput`.
std::expected<Bytes, SecurityError> aes128EcbEncrypt(ByteView input, ByteView key);
std::expected<Bytes, SecurityError> aes128EcbDecrypt(ByteView input, ByteView key);

}  // namespace quarro::platform::security
