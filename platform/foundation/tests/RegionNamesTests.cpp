// Region names in English and the country list of two-letter codes, sorted by composed scalar values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "quarro/platform/foundation/RegionNames.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::platform::foundation {
namespace {

TEST(RegionNames, NamesRegionsInEnglish) {
  struct Case {
    std::string code;
    std::optional<std::string> name;
  };
  // Names are compared byte for byte, so the accents and the curly apostrophe in the Ivory Coast
  // row must match exactly. A code without a region gives no name rather than the code itself.
  for (auto& c : std::vector<Case>{{"DE", "Germany"},
                                   {"US", "United States"},
                                   {"GB", "United Kingdom"},
                                   {"CI", "C\u00F4te d\u2019Ivoire"},
                                   {"AX", "\u00C5land Islands"},
                                   {"", std::nullopt},
                                   {"XY", std::nullopt}}) {
    EXPECT_EQ(RegionNames::englishName(c.code), c.name) << c.code;
  }
}

TEST(RegionNames, ListsTwoLetterRegionsSortedByComposedName) {
  auto& list = RegionNames::countries();
  // A range instead of an exact count leaves room for the region data to gain or lose a few
  // entries.
  EXPECT_GE(list.size(), 240u);
  EXPECT_LE(list.size(), 260u);
  std::set<std::string> codes;
  for (auto& r : list) {
    EXPECT_EQ(r.code.size(), 2u);
    EXPECT_TRUE(std::ranges::all_of(r.code, [](char c) { return c >= 'A' && c <= 'Z'; })) << r.code;
    // The insert reports false when the code is already there, so this catches duplicates while
    // filling the set used below.
    EXPECT_TRUE(codes.insert(r.code).second) << r.code;
  }
  for (auto code : {"DE", "FR", "US", "JP", "BR", "ZA", "AX"}) EXPECT_TRUE(codes.contains(code)) << code;
  // Comparing each entry with the one before it proves the whole order. Names are composed first,
  // so an accented letter counts as one scalar value, and equal neighbours are allowed. UTF-8
  // bytes sort in the same order as scalar values.
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_LE(UnicodeText::nfc(list[i - 1].name), UnicodeText::nfc(list[i].name)) << list[i].name;
  // Scalar order, not a collation: the names starting with an accented capital come after "Z".
  auto position = [&](const std::string& code) {
    // A code that is not in the list gives the list's size, which makes either comparison below
    // fail if its "ZW" is missing.
    return std::ranges::find(list, code, &Region::code) - list.begin();
  };
  EXPECT_GT(position("AX"), position("ZW"));
  EXPECT_LT(position("AF"), position("ZW"));
  EXPECT_EQ(&RegionNames::countries(), &list);  // built once
}

}  // namespace
}  // namespace quarro::platform::foundation
