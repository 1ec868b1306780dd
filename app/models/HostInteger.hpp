// Decimal integers as the host interface and the port fields write them: an optional leading "+" or "-",
// then digits only, within the 64-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarro::app {

struct HostInteger {
  static std::optional<std::int64_t> parse(std::string_view text);
};

}  // namespace quarro::app
