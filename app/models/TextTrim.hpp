// Trimming of user-typed names and descriptions at both ends, by Unicode character class.
#pragma once

#include <string>
#include <string_view>

namespace quarro::app {

// Space separators and tabs; line breaks stay.
std::string trimBlanks(std::string_view text);
// Space separators, tabs and every kind of line break.
std::string trimWhitespaceAndNewlines(std::string_view text);

}  // namespace quarro::app
