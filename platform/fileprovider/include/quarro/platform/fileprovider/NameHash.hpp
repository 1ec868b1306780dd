// The 64-bit name hash that keys state files, locks, sockets and caches: FNV-1a over UTF-8 bytes with the
// start value 0x14650FB0739D0383, printed as 16 lowercase hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarro::platform::fileprovider {

std::uint64_t nameHash(std::string_view text);
std::string nameHashHex(std::string_view text);

}  // namespace quarro::platform::fileprovider
