// Route patterns of the fake server.
#include <gtest/gtest.h>

#include "../src/RoutePattern.hpp"

namespace quarro::testing {
namespace {

// Checks matchesRoutePattern against a table of hits and near misses. The path "/" is one empty
// segment, which "**" accepts and "*" refuses, just as "*" refuses the gap in "/v1//pause".
TEST(RoutePattern, MatchesExactSingleSegmentAndRest) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"/v1/items", "/v1/items", true},
      {"/v1/items", "/v1/items/", false},
      {"/v1/items", "/v1/other", false},
      {"/v1/*/pause", "/v1/abc/pause", true},
      {"/v1/*/pause", "/v1//pause", false},
      {"/v1/*/pause", "/v1/a/b/pause", false},
      {"/v1/**", "/v1", true},
      {"/v1/**", "/v1/a/b/c", true},
      {"/v1/**", "/v2/a", false},
      {"/**", "/", true},
      {"/*", "/", false},
  };
  // All rows share one assertion, so the printed pattern and path tell which one failed.
  for (const auto& c : cases)
    EXPECT_EQ(matchesRoutePattern(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
}

}  // namespace
}  // namespace quarro::testing
