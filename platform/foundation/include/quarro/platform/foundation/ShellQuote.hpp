// One word for a POSIX shell: the text in single quotes, each "'" written as '\'', so nothing in it expands.
#pragma once

#include <string>
#include <string_view>

namespace quarro::platform::foundation {

std::string shellQuote(std::string_view text);

}  // namespace quarro::platform::foundation
