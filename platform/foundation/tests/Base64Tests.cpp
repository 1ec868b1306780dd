// Base64 in both styles: known values, round trips of every length, and text that must be refused.
#include "quarro/platform/foundation/Base64.hpp"

#include <gtest/gtest.h>

namespace quarro::platform::foundation {
namespace {

// Lengths from zero to six go through each padding case twice: none, two signs and one. The last
// row, bytes FB FF BF, splits into 62, 63, 62, 63, the two values whose characters differ between
// the styles.
TEST(Base64, EncodesTheStandardVectorsInBothStyles) {
  struct Case {
    const char* bytes;
    const char* standard;
    const char* url;
  };
  for (const auto& c : std::vector<Case>{{"", "", ""},
                                         {"f", "Zg==", "Zg"},
                                         {"fo", "Zm8=", "Zm8"},
                                         {"foo", "Zm9v", "Zm9v"},
                                         {"foob", "Zm9vYg==", "Zm9vYg"},
                                         {"fooba", "Zm9vYmE=", "Zm9vYmE"},
                                         {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
                                         {"\xfb\xff\xbf", "+/+/", "-_-_"}}) {
    EXPECT_EQ(base64Encode(std::string_view(c.bytes)), c.standard) << c.bytes;
    EXPECT_EQ(base64Encode(std::string_view(c.bytes), Base64Style::url), c.url) << c.bytes;
    EXPECT_EQ(base64Decode(c.standard), c.bytes);
    EXPECT_EQ(base64Decode(c.url, Base64Style::url), c.bytes);
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryLength) {
  std::string bytes;
  for (int n = 0; n < 260; ++n) {
    for (auto style : {Base64Style::standard, Base64Style::url}) {
      EXPECT_EQ(base64Decode(base64Encode(bytes, style), style), bytes) << n;
    }
    // 7 shares no factor with 256, so the first 256 steps append each byte value exactly once. The
    // lengths tested run from 0 to 259.
    bytes.push_back(static_cast<char>(n * 7));
  }
}

TEST(Base64, RefusesTextThatIsNotExactlyOneValue) {
  // Covers missing, short and misplaced padding, two values joined together, whitespace, and the
  // two characters of the url style. A lone "A" holds six bits, too few for a byte.
  for (const char* text : {"Zg", "Zg=", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n", "Zm 9v", "Zm9-", "Zm9_", "A"}) {
    EXPECT_FALSE(base64Decode(text)) << text;
  }
  // The url style is as strict the other way round: padding is refused, and so are "+" and "/".
  for (const char* text : {"Zg==", "Zm9+", "Zm9/", "A", "Zm9v\n"}) {
    EXPECT_FALSE(base64Decode(text, Base64Style::url)) << text;
  }
}

}  // namespace
}  // namespace quarro::platform::foundation
