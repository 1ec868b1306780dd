// UTF-8 validity by ICU's decoder, which refuses overlong forms, surrogates and values past U+10FFFF.
#include "quarro/platform/foundation/Utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace quarro::platform::foundation {

bool isValidUtf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8OrEmpty(std::string text) {
  return isValidUtf8(text) ? std::move(text) : std::string();
}

}  // namespace quarro::platform::foundation
