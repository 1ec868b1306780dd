// Hexadecimal text to bytes and back, as the streaming host writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::bytes {

using quarro::client::Bytes;

// Pairs of hex digits of either case, high digit first; odd length or any other character gives empty.
Bytes fromHex(const std::string& text);

// Lower-case, two digits a byte, no separators.
std::string toHex(const Bytes& data);

}  // namespace quarro::client::bytes
