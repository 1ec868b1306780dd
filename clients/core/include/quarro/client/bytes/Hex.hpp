// Hexadecimal text to bytes and back, as the streaming host writes them, on the foundation's hex.
#pragma once

#include <string>

#include "quarro/client/Bytes.hpp"
#include "quarro/platform/foundation/Hex.hpp"

namespace quarro::client::bytes {

using quarro::client::Bytes;

// Pairs of hex digits of either case, high digit first; odd length or any other character gives empty.
inline Bytes fromHex(const std::string& text) {
  return platform::foundation::hexDecode(text).value_or(Bytes{});
}

// Lower-case, two digits a byte, no separators.
inline std::string toHex(const Bytes& data) {
  return platform::foundation::hexEncode(data);
}

}  // namespace quarro::client::bytes
