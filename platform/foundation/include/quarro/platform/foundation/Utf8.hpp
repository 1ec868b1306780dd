// The one check of UTF-8 text: well-formed, shortest form, no surrogates, nothing past U+10FFFF; and
// decoding and encoding one character by the same rules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::platform::foundation {

bool isValidUtf8(std::string_view text) noexcept;

// The text itself when it is valid UTF-8, else the empty string.
std::string utf8OrEmpty(std::string text);

// The character starting at `at`, and `at` moved past it; none for a sequence the check refuses, and `at`
// then moves one byte, so each byte of a broken sequence can be reported on its own.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at) noexcept;

// Where the character that byte `at` belongs to starts: `at` stepped back over continuation bytes, so a
// text cut there never ends in half a character; at most the text's length.
std::size_t utf8CharacterStart(std::string_view text, std::size_t at) noexcept;

// Appends the UTF-8 bytes of `c`; a surrogate or a value past U+10FFFF is written as U+FFFD.
void appendUtf8(std::string& out, char32_t c);

}  // namespace quarro::platform::foundation
