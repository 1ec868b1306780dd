// Percent-encoding and decoding tables.
#include <gtest/gtest.h>

#include "quarro/platform/net/http.hpp"

namespace quarro::platform::net {
namespace {

// Table-driven checks of the two percent-encoders and of percentDecode. Each encode row gives one
// input with the text expected from either encoder; the two differ just for "." and "..", which
// URL resolvers treat as dot segments in a path but not in a query. The last test feeds the output
// of both encoders back through the decoder.
struct EncodeCase {
  const char* input;
  const char* segment;
  const char* query;
};

TEST(PercentEncoding, EncodesPathSegmentsAndQueryComponents) {
  const EncodeCase cases[] = {
      {"plain-Text_1.2~", "plain-Text_1.2~", "plain-Text_1.2~"},
      {"", "", ""},
      {"a/b", "a%2Fb", "a%2Fb"},
      {"a b", "a%20b", "a%20b"},
      {"?#%;", "%3F%23%25%3B", "%3F%23%25%3B"},
      {"a&b=c+d", "a%26b%3Dc%2Bd", "a%26b%3Dc%2Bd"},
      {"é", "%C3%A9", "%C3%A9"},
      {".", "%2E", "."},
      {"..", "%2E%2E", ".."},
      {"...", "...", "..."},
      {"\r\n\x01", "%0D%0A%01", "%0D%0A%01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEncodePathSegment(c.input), c.segment) << c.input;
    EXPECT_EQ(percentEncodeQueryComponent(c.input), c.query) << c.input;
  }
}

TEST(PercentEncoding, DecodesEscapesAndRefusesMalformedOnes) {
  // nullopt marks input that must be refused whole: "ab%2" gives nothing, not "ab". "%00" is
  // valid, and its expected string needs an explicit length because a C string would end at the
  // zero byte.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a%20b", "a b"},      {"%C3%a9", "é"},        {"plain+text", "plain+text"},
      {"%2F%2e", "/."},      {"%", std::nullopt},    {"%2", std::nullopt},
      {"%zz", std::nullopt}, {"ab%2", std::nullopt}, {"%00", std::string(1, '\0')},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percentDecode(input), expected) << input;
}

TEST(PercentEncoding, RoundTripsEveryByte) {
  std::string all;
  // The counter is an int because an 8-bit one could never reach 256 and end the loop.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(percentDecode(percentEncodePathSegment(all)), all);
  EXPECT_EQ(percentDecode(percentEncodeQueryComponent(all)), all);
}

}  // namespace
}  // namespace quarro::platform::net
