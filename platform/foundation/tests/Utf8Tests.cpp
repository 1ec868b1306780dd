// The UTF-8 check: what is well-formed, and each kind of ill-formed text; decoding and encoding one
// character.
#include "quarro/platform/foundation/Utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quarro::platform::foundation {
namespace {

// Checks the UTF-8 functions against literal byte strings. Validity comes first, with utf8OrEmpty
// expected to pass good text through and turn bad text into an empty string. The decoder is then
// walked through whole strings by a byte position that it advances itself. Encoding is tested by
// feeding its output back to the validator and the decoder, and the last test maps byte offsets to
// the start of the character that covers them.
TEST(Utf8, AcceptsWellFormedText) {
  for (const char* text : {"", "plain ascii", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                           "\xf4\x8f\xbf\xbf", "\xef\xbf\xbd"}) {
    EXPECT_TRUE(isValidUtf8(text)) << text;
  }
  // The length is given because a string_view built from a plain literal would stop at the NUL and
  // test only "a".
  EXPECT_TRUE(isValidUtf8(std::string_view("a\0b", 3)));
}

TEST(Utf8, RefusesEveryIllFormedKind) {
  struct Case {
    const char* what;
    const char* text;
  };
  // "\xc0\xaf" and "\xe0\x80\xaf" both spell '/' (U+002F) in more bytes than it needs, and
  // "\xed\xa0\x80" would be U+D800.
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

TEST(Utf8, DecodesOneCharacterAtATimeAndStepsOneByteOverBrokenOnes) {
  struct Step {
    std::optional<char32_t> character;
    std::size_t next;
  };
  struct Case {
    const char* what;
    std::string_view text;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"ascii", "a", {{U'a', 1}}},
      {"two to four bytes",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       {{U'\u00e9', 2}, {U'\u20ac', 5}, {U'\U0001F600', 9}}},
      {"nul", std::string_view("\0", 1), {{U'\0', 1}}},
      {"truncated", "\xe2\x82", {{std::nullopt, 1}, {std::nullopt, 2}}},
      {"overlong", "\xc0\xaf!", {{std::nullopt, 1}, {std::nullopt, 2}, {U'!', 3}}},
      {"surrogate", "\xed\xa0\x80", {{std::nullopt, 1}, {std::nullopt, 2}, {std::nullopt, 3}}},
      {"past U+10FFFF",
       "\xf4\x90\x80\x80",
       {{std::nullopt, 1}, {std::nullopt, 2}, {std::nullopt, 3}, {std::nullopt, 4}}},
  };
  for (const auto& c : cases) {
    std::size_t at = 0;
    // `at` carries over from step to step, so a wrong advance also spoils the steps after it. In
    // "overlong", C0 and AF each fail and move one byte, then '!' decodes at 2 and leaves `at` at
    // 3.
    for (const auto& step : c.steps) {
      EXPECT_EQ(decodeUtf8(c.text, at), step.character) << c.what;
      EXPECT_EQ(at, step.next) << c.what;
    }
    EXPECT_EQ(at, c.text.size()) << c.what;
    // At the end of the text decoding also gives nullopt but leaves the position alone, so a
    // caller has to compare it with the size to tell the end from a broken byte.
    EXPECT_EQ(decodeUtf8(c.text, at), std::nullopt) << c.what;
    EXPECT_EQ(at, c.text.size()) << c.what;
  }
}

TEST(Utf8, EncodesWhatItDecodes) {
  // These sit on the edges of the encoded lengths: U+007F is the last of one byte, U+07FF of two,
  // and U+10000 the first of four.
  for (char32_t c :
       {U'\0', U'a', U'\u007f', U'\u0080', U'\u07ff', U'\u0800', U'\ufffd', U'\U00010000', U'\U0010FFFF'}) {
    std::string text;
    appendUtf8(text, c);
    EXPECT_TRUE(isValidUtf8(text)) << static_cast<std::uint32_t>(c);
    std::size_t at = 0;
    EXPECT_EQ(decodeUtf8(text, at), c);
    EXPECT_EQ(at, text.size());
  }
  // Both ends of the surrogate range and the first value past U+10FFFF come out as U+FFFD, the
  // replacement character.
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string text;
    appendUtf8(text, c);
    EXPECT_EQ(text, "\xef\xbf\xbd") << static_cast<std::uint32_t>(c);
  }
}

TEST(Utf8, FindsWhereTheCharacterAtAByteStarts) {
  const std::string_view text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € 😀 z
  struct Case {
    std::size_t at;
    std::size_t start;
  };
  // é covers bytes 1 to 2, € 3 to 5 and 😀 6 to 9, so 9 goes back to 6. The text is 11 bytes long,
  // and offsets at or past its end give 11.
  for (const auto& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 3}, Case{4, 3}, Case{5, 3}, Case{6, 6},
                        Case{9, 6}, Case{10, 10}, Case{11, 11}, Case{50, 11}}) {
    EXPECT_EQ(utf8CharacterStart(text, c.at), c.start) << c.at;
  }
  // With no lead byte to be found, the search back stops at 0.
  EXPECT_EQ(utf8CharacterStart("\x80\x80", 1), 0u);
}

}  // namespace
}  // namespace quarro::platform::foundation
