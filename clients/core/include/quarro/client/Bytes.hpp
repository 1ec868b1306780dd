// The byte string every wire format and cipher of the core works on.
#pragma once

#include <cstdint>
#include <vector>

namespace quarro::client {

using Bytes = std::vector<std::uint8_t>;

}  // namespace quarro::client
