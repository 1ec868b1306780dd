// Bytes as hexadecimal text, two digits a byte with the high digit first and no separators, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::platform::foundation {

enum class HexCase {
  lower,  // "0aff", as keys, digests and wire dumps are written
  upper,  // "0AFF", as percent escapes and UUIDs are written
};

// The value of one hex digit of either case, or -1 for any other character.
int hexDigitValue(char c);

// Appends the two digits of one byte.
void appendHex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::lower);

std::string hexEncode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);

// Digits of either case are read; an odd number of characters or any character that is not a hex digit gives
// nothing.
std::optional<std::vector<std::uint8_t>> hexDecode(std::string_view text);

}  // namespace quarro::platform::foundation
