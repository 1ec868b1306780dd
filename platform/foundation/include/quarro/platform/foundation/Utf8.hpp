// The one check of UTF-8 text: well-formed, shortest form, no surrogates, nothing past U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace quarro::platform::foundation {

bool isValidUtf8(std::string_view text) noexcept;

// The text itself when it is valid UTF-8, else the empty string.
std::string utf8OrEmpty(std::string text);

}  // namespace quarro::platform::foundation
