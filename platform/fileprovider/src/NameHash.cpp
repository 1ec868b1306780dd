// The name hash of state files and per-domain folders.
#include "quarro/platform/fileprovider/NameHash.hpp"

#include <fmt/format.h>

namespace quarro::platform::fileprovider {

std::uint64_t nameHash(std::string_view text) {
  std::uint64_t h = 0x14650FB0739D0383ULL;
  for (unsigned char b : text) {
    h ^= b;
    h *= 0x100000001B3ULL;
  }
  return h;
}

std::string nameHashHex(std::string_view text) {
  return fmt::format("{:016x}", nameHash(text));
}

}  // namespace quarro::platform::fileprovider
