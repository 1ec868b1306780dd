// Matching of request paths against route patterns with "*" and a trailing "**".
#pragma once

#include <string_view>

namespace quarro::testing {

// "*" stands for exactly one path segment, a final "**" for any number of them (none included).
bool matchesRoutePattern(std::string_view pattern, std::string_view path);

}  // namespace quarro::testing
