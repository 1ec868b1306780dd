// Base64 in the two forms the clients meet: standard (RFC 4648 section 4, padded, as in PEM bodies and
// stored files) and URL-safe (section 5, unpadded, as in JWT parts and PKCE values).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarro::platform::foundation {

enum class Base64Style {
  standard,  // "+" and "/", padded with "=" to a multiple of four
  url,       // "-" and "_", no padding
};

std::string base64Encode(std::span<const std::uint8_t> bytes, Base64Style style = Base64Style::standard);
std::string base64Encode(std::string_view bytes, Base64Style style = Base64Style::standard);

// The bytes, or nothing when the text is not exactly one value of the style: standard text must be padded
// to a multiple of four with "=" only at the end; URL text carries no "=". No whitespace is accepted.
std::optional<std::string> base64Decode(std::string_view text, Base64Style style = Base64Style::standard);

}  // namespace quarro::platform::foundation
