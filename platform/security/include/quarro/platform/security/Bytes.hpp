// The byte buffers every security call takes and gives.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarro::platform::security {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text (UTF-8 stays as it is).
inline ByteView asBytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quarro::platform::security
