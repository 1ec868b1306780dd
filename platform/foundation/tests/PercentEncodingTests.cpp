// Percent-encoding and decoding tables.
#include <gtest/gtest.h>

#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::platform::foundation {
namespace {

// One input with its encoding as a path segment and as a query component.
struct EncodeCase {
  const char* input;
  const char* segment;
  const char* query;
};

TEST(PercentEncoding, EncodesPathSegmentsAndQueryComponents) {
  // The two columns differ only for "." and "..". As whole path segments those mean the current
  // and the parent directory, so the dots are escaped there; "..." has no such meaning and stays.
  // Escapes work on UTF-8 bytes, so é becomes two of them.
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
    EXPECT_EQ(percentEncodeSegment(c.input), c.segment) << c.input;
    EXPECT_EQ(percentEncode(c.input, PercentSet::unreserved()), c.query) << c.input;
  }
}

TEST(PercentEncoding, DecodesEscapesAndRefusesMalformedOnes) {
  // A percent sign must be followed by two hex digits of either case, or the whole text is
  // refused. A plus is left alone here. The zero byte is built by length, since a literal would
  // end at it and give an empty string.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a%20b", "a b"},      {"%C3%a9", "é"},        {"plain+text", "plain+text"},
      {"%2F%2e", "/."},      {"%", std::nullopt},    {"%2", std::nullopt},
      {"%zz", std::nullopt}, {"ab%2", std::nullopt}, {"%00", std::string(1, '\0')},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percentDecode(input), expected) << input;
}

TEST(PercentEncoding, RoundTripsEveryByte) {
  std::string all;
  // The text includes a zero byte, so it has to travel as a string with a length, not as a C
  // string.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(percentDecode(percentEncodeSegment(all)), all);
  EXPECT_EQ(percentDecode(percentEncode(all, PercentSet::unreserved())), all);
  // Whatever a set keeps, it must still escape the percent sign. Left bare, the one in this text
  // would be followed by "&", which is no hex digit, and decoding would be refused.
  for (PercentSet set : {PercentSet::pathSegment(), PercentSet::pathSegmentNoSemicolon(), PercentSet::path(),
                         PercentSet::query(), PercentSet::queryValue(), PercentSet::host()})
    EXPECT_EQ(percentDecode(percentEncode(all, set)), all) << set.extra;
}

TEST(PercentEncoding, KeepsWhatEachSetNames) {
  // One text with a letter, the unreserved marks, the reserved characters, a space, a percent
  // sign, a backslash, a quote, the DEL control and the two bytes of é. Each row then shows
  // exactly what its set lets through.
  const std::string input = "a-._~!$&'()*+,;=:@/?#[] %\\\"\x7F\xC3\xA9";
  // path adds only "/" to the unreserved characters. queryValue is query without "&", "+" and "=",
  // which would split or change a name and value pair. host keeps square brackets, as IPv6
  // addresses need, but escapes "@" and "/".
  const std::pair<PercentSet, const char*> cases[] = {
      {PercentSet::unreserved(),
       "a-._~%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40%2F%3F%23%5B%5D%20%25%5C%22%7F%C3%A9"},
      {PercentSet::pathSegment(), "a-._~!$&'()*+,;=:@%2F%3F%23%5B%5D%20%25%5C%22%7F%C3%A9"},
      {PercentSet::pathSegmentNoSemicolon(), "a-._~!$&'()*+,%3B=:@%2F%3F%23%5B%5D%20%25%5C%22%7F%C3%A9"},
      {PercentSet::path(), "a-._~%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40/%3F%23%5B%5D%20%25%5C%22%7F%C3%A9"},
      {PercentSet::query(), "a-._~!$&'()*+,;=:@/?%23%5B%5D%20%25%5C%22%7F%C3%A9"},
      {PercentSet::queryValue(), "a-._~!$%26'()*%2B,;%3D:@/?%23%5B%5D%20%25%5C%22%7F%C3%A9"},
      {PercentSet::host(), "a-._~!$&'()*+,;=:%40%2F%3F%23[]%20%25%5C%22%7F%C3%A9"},
  };
  for (const auto& [set, expected] : cases) EXPECT_EQ(percentEncode(input, set), expected) << set.extra;
  // The length is given because a plain literal would be cut at the zero byte.
  EXPECT_EQ(percentEncode(std::string_view("a\0b", 3), PercentSet::pathSegment()), "a%00b");
}

TEST(PercentEncoding, DecodesLooselyKeepingMalformedEscapes) {
  // A percent sign without two hex digits is copied as it is, and reading goes on at the very next
  // character. In "%%41" the first sign is kept and "%41" still becomes "A", giving "%A".
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"}, {"%C3%a9", "é"},  {"a+b", "a+b"}, {"%", "%"},       {"%2", "%2"},
      {"%zz1", "%zz1"}, {"ab%2", "ab%2"}, {"%%41", "%A"}, {"100%", "100%"}, {"%2F", "/"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percentDecodeLoosely(input), expected) << input;
}

TEST(PercentEncoding, EncodesAndDecodesFormValues) {
  // Form values write a space as "+", so a real plus has to become "%2B" or it would come back as
  // a space.
  const std::pair<const char*, const char*> cases[] = {
      {"x y", "x+y"},
      {"http://l/c", "http%3A%2F%2Fl%2Fc"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"-._~", "-._~"},
      {"é", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(percentEncodeForm(plain), encoded) << plain;
    EXPECT_EQ(percentDecodeForm(encoded), plain) << encoded;
  }
  // These are read only, since encoding does not give them back: "a b c" would be written "a+b+c",
  // never with "%20". Malformed escapes are refused here, unlike in the loose decoder.
  const std::pair<const char*, std::optional<std::string>> decoded[] = {
      {"a+b%20c", "a b c"}, {"%2B", "+"}, {"%", std::nullopt}, {"a%2", std::nullopt}, {"%g0", std::nullopt},
  };
  for (const auto& [input, expected] : decoded) EXPECT_EQ(percentDecodeForm(input), expected) << input;
}

}  // namespace
}  // namespace quarro::platform::foundation
