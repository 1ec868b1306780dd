// Bytes as lower-case hexadecimal text, two digits per byte and no separators, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/security/Bytes.hpp"

namespace quarro::platform::security {

std::string hexEncode(ByteView bytes);
// Either case is read; an odd number of characters or any character that is not a hex digit gives nothing.
std::optional<Bytes> hexDecode(std::string_view text);

}  // namespace quarro::platform::security
