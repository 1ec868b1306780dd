// The UTF-8 check: what is well-formed, and each kind of ill-formed text.
#include "quarro/platform/foundation/Utf8.hpp"

#include <gtest/gtest.h>

namespace quarro::platform::foundation {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  for (const char* text : {"", "plain ascii", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                           "\xf4\x8f\xbf\xbf", "\xef\xbf\xbd"}) {
    EXPECT_TRUE(isValidUtf8(text)) << text;
  }
  EXPECT_TRUE(isValidUtf8(std::string_view("a\0b", 3)));
}

TEST(Utf8, RefusesEveryIllFormedKind) {
  struct Case {
    const char* what;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{"lone continuation", "\x80"},
                                         {"truncated", "caf\xc3"},
                                         {"overlong slash", "\xc0\xaf"},
                                         {"overlong three bytes", "\xe0\x80\xaf"},
                                         {"surrogate", "\xed\xa0\x80"},
                                         {"past U+10FFFF", "\xf4\x90\x80\x80"},
                                         {"invalid lead", "\xff"},
                                         {"latin-1", "caf\xe9"}}) {
    EXPECT_FALSE(isValidUtf8(c.text)) << c.what;
    EXPECT_EQ(utf8OrEmpty(c.text), "") << c.what;
  }
  EXPECT_EQ(utf8OrEmpty("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
}  // namespace quarro::platform::foundation
