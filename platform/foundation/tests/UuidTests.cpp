// UUIDs: random version 4 values, the upper-case text form, and parsing.
#include "quarro/platform/foundation/Uuid.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quarro::platform::foundation {
namespace {

// 8-4-4-4-12 upper-case hex, version nibble 4, variant nibble 8 to B.
bool hasVersion4Shape(const std::string& text) {
  // Checked first, so that the fixed positions 14 and 19 read below are inside the text.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    // One comparison refuses both a dash among the digits and anything else where a dash belongs.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // Position 14 opens the third group and holds the version; position 19 opens the fourth and
  // holds the variant.
  return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

TEST(Uuid, RandomValuesAreVersion4WithTheRfcVariantInUpperCaseText) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    Uuid id = Uuid::random();
    std::string text = id.uuidString();
    ASSERT_TRUE(hasVersion4Shape(text)) << text;
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    // The mask keeps the top two bits, which must be 10; that is why the digit in the text runs
    // from 8 to B. For example, 0x93 & 0xC0 is 0x80.
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
    seen.insert(text);
  }
  // The set drops duplicates, so a full count means that no value came up twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, ParsesEitherCaseAndRoundTrips) {
  auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  // These assertions stop the test before an empty optional is dereferenced below.
  ASSERT_TRUE(upper);
  ASSERT_TRUE(lower);
  EXPECT_EQ(*upper, *lower);
  EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(upper->bytes()[0], 0xE6);
  EXPECT_EQ(upper->bytes()[15], 0x5F);

  Uuid fresh = Uuid::random();
  EXPECT_EQ(Uuid::parse(fresh.uuidString()), fresh);
  // A default-constructed Uuid is all zeros, not a random value.
  EXPECT_EQ(Uuid().uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, WritesLowerCaseWhenAsked) {
  auto id = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->uuidString(HexCase::lower), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  // Comparing with the optional itself also fails if the lower-case text does not parse.
  EXPECT_EQ(Uuid::parse(id->uuidString(HexCase::lower)), id);
}

TEST(Uuid, RejectsOtherShapes) {
  // Each text breaks one rule, and the braces and leading space show that nothing is trimmed
  // before parsing.
  for (const char* text : {
           "",
           "E621E1F8C36C495A93FC0C247A3E6E5F",        // no dashes
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5",     // one digit short
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",   // one digit long
           "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",    // wrong separator
           "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",    // dash out of place
           "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",    // not hex
           "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",  // braces
           " E621E1F8-C36C-495A-93FC-0C247A3E6E5F",   // padding
       }) {
    EXPECT_FALSE(Uuid::parse(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quarro::platform::foundation
