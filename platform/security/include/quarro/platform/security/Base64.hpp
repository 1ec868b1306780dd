// Base64 (RFC 4648): the standard alphabet with padding, and the URL-safe alphabet without padding that
// PKCE verifiers, challenges and state values use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/security/Bytes.hpp"

namespace quarro::platform::security {

std::string base64Encode(ByteView bytes);
// "-" and "_" in place of "+" and "/", no "=" padding.
std::string base64UrlEncode(ByteView bytes);
// Standard alphabet, padding required; white space, other characters or a wrong length give nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace quarro::platform::security
