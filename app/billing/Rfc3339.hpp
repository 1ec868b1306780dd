// Unix seconds of the RFC 3339 times in billing replies; fractions of a second are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarro::app {

struct Rfc3339 {
  // None for no text, an empty one, or one that is not a full date-time with a zone.
  static std::optional<std::int64_t> unix(std::optional<std::string_view> text);
};

}  // namespace quarro::app
