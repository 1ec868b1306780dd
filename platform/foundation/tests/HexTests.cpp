// Hex text in both letter cases, round trips of every byte, and text that must be refused.
#include "quarro/platform/foundation/Hex.hpp"

#include <gtest/gtest.h>

namespace quarro::platform::foundation {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Hex, EncodesInEitherCaseAndReadsBoth) {
  struct Case {
    Bytes bytes;
    const char* lower;
    const char* upper;
  };
  // Each byte gives exactly two digits, so zero bytes at the front are kept: 00 0a ff 5c becomes
  // "000aff5c", not "aff5c".
  for (const auto& c : std::vector<Case>{{{}, "", ""},
                                         {{0x00}, "00", "00"},
                                         {{0x0a, 0xff}, "0aff", "0AFF"},
                                         {{0x00, 0x0a, 0xff, 0x5c}, "000aff5c", "000AFF5C"},
                                         {{0xde, 0xad, 0xbe, 0xef, 0x01}, "deadbeef01", "DEADBEEF01"}}) {
    EXPECT_EQ(hexEncode(c.bytes), c.lower);
    EXPECT_EQ(hexEncode(c.bytes, HexCase::upper), c.upper);
    EXPECT_EQ(hexDecode(c.lower), c.bytes) << c.lower;
    EXPECT_EQ(hexDecode(c.upper), c.bytes) << c.upper;
  }
  // Case may even change inside one pair: "Ff" is still 0xff.
  EXPECT_EQ(hexDecode("0aFf"), (Bytes{0x0a, 0xff}));
}

TEST(Hex, RoundTripsEveryByte) {
  Bytes all;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  for (auto letters : {HexCase::lower, HexCase::upper}) {
    const std::string text = hexEncode(all, letters);
    // 256 bytes at two digits each.
    EXPECT_EQ(text.size(), 512u);
    EXPECT_EQ(hexDecode(text), all);
  }
}

TEST(Hex, RefusesOddLengthsAndCharactersThatAreNoDigits) {
  // Entries of even length, such as "0x0a", "-1" and the two bytes of the last one, pass a length
  // check and can be refused only by looking at each character. "0g" and "g0" put the bad
  // character in either half of a pair.
  for (const char* text : {"a", "abc", "0g", "g0", " 0a", "0a ", "0x0a", "-1", "0a:ff", "\xc3\xa9"}) {
    EXPECT_FALSE(hexDecode(text)) << text;
  }
  // Several of these sit right beside a valid range in ASCII: '/' and ':' around the digits, '@'
  // and 'G' around A to F, '`' and 'g' around a to f. An off-by-one bound would let one of them
  // through.
  for (char c : std::string_view("gG/:@`xz -")) EXPECT_EQ(hexDigitValue(c), -1) << c;
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('a'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
}

}  // namespace
}  // namespace quarro::platform::foundation
