// Matching of request paths against route patterns with "*" and a trailing "**".
#include "RoutePattern.hpp"

#include <vector>

namespace quarro::testing {
namespace {

// Compares pattern and path segment by segment from the left, after one leading slash is dropped
// from each. An empty string or "/" still gives one empty segment, and "/a/" gives "a" and "".
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

bool matchesRoutePattern(std::string_view pattern, std::string_view path) {
  if (pattern == path) return true;
  auto want = segments(pattern);
  auto have = segments(path);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "**" && i + 1 == want.size()) return true;
    if (i >= have.size()) return false;
    if (want[i] == "*" ? have[i].empty() : want[i] != have[i]) return false;
  }
  return want.size() == have.size();
}

}  // namespace quarro::testing
