// User-perceived characters, case changes, composition and the three kinds of containment, as tables.
#include <gtest/gtest.h>

#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::platform::foundation {
namespace {

const std::string decomposedE = "e\u0301";  // e + combining acute
// Three emoji held together by two zero-width joiners: five code points and 18 bytes, but one
// character to the reader.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
// Each flag is a pair of regional indicators, and pairs are formed from the start of the run, so
// four of them make two characters rather than four or one.
const std::string flags = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7";  // two flags

TEST(UnicodeText, CountsAndCutsUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string firstTwo;
  };
  // A carriage return with its line feed counts as one character, and so does the stray byte 0xFF,
  // which is not valid UTF-8. Text with two characters or fewer comes back whole.
  for (auto& c : std::vector<Case>{{"", 0, ""},
                                   {"abc", 3, "ab"},
                                   {"caf" + decomposedE + "!", 5, "ca"},
                                   {decomposedE + decomposedE + "x", 3, decomposedE + decomposedE},
                                   {family + "a", 2, family + "a"},
                                   {flags, 2, flags},
                                   {"\u00E9\u00E9\u00E9", 3, "\u00E9\u00E9"},
                                   {"a\r\nb", 3, "a\r\n"},
                                   {"ok\xFF", 3, "ok"}}) {
    EXPECT_EQ(UnicodeText::graphemeCount(c.text), c.count) << c.text;
    EXPECT_EQ(UnicodeText::graphemePrefix(c.text, 2), c.firstTwo) << c.text;
  }
  // Eighty characters are kept whole, eighty-one are cut to eighty.
  std::string eighty;
  // Eighty characters here are 160 code points and 240 bytes, so a limit that counted either of
  // those would cut too early.
  for (int i = 0; i < 80; ++i) eighty += decomposedE;
  EXPECT_EQ(UnicodeText::graphemePrefix(eighty, 80), eighty);
  EXPECT_EQ(UnicodeText::graphemePrefix(eighty + "x", 80), eighty);
  EXPECT_EQ(UnicodeText::graphemeCount(eighty), 80u);
}

TEST(UnicodeText, ChangesCaseWithoutALocale) {
  struct Case {
    std::string text, upperFirst, capitalized, lower;
  };
  // upperFirst leaves the rest of the text alone, while capitalizedWords also lowers it: "AMERICAN
  // express" against "American Express". The sharp s grows into two letters, "SS" in one and "Ss"
  // in the other. Decomposed letters change case but are not composed.
  for (auto& c : std::vector<Case>{
           {"", "", "", ""},
           {"visa", "Visa", "Visa", "visa"},
           {"AMERICAN express", "AMERICAN express", "American Express", "american express"},
           {"\u00E9clair au caf\u00E9", "\u00C9clair au caf\u00E9", "\u00C9clair Au Caf\u00E9",
            "\u00E9clair au caf\u00E9"},
           {decomposedE + "x", "E\u0301x", "E\u0301x", decomposedE + "x"},
           {"\u00DFa", "SSa", "Ssa", "\u00DFa"},
           {"1st try", "1st try", "1st Try", "1st try"},
           {"IRMAK", "IRMAK", "Irmak", "irmak"},  // no Turkish dotless i: the locale is not consulted
       }) {
    EXPECT_EQ(UnicodeText::upperFirst(c.text), c.upperFirst) << c.text;
    EXPECT_EQ(UnicodeText::capitalizedWords(c.text), c.capitalized) << c.text;
    EXPECT_EQ(UnicodeText::lowercased(c.text), c.lower) << c.text;
  }
}

TEST(UnicodeText, ComposesCanonically) {
  // Composition joins a letter and its accent, leaves composed text as it is, and also replaces
  // the angstrom sign, a separate code point that is canonically the same letter.
  EXPECT_EQ(UnicodeText::nfc("caf" + decomposedE), "caf\u00E9");
  EXPECT_EQ(UnicodeText::nfc("\u00C5"), "\u00C5");
  EXPECT_EQ(UnicodeText::nfc("A\u030A"), "\u00C5");
  EXPECT_EQ(UnicodeText::nfc("\u212B"), "\u00C5");  // the angstrom sign
  EXPECT_EQ(UnicodeText::nfc(""), "");
}

TEST(UnicodeText, ContainsByCanonicalEquivalence) {
  struct Case {
    std::string text, needle;
    bool found;
  };
  // The two spellings of é match each other, and a match may not split a character. That is why
  // decomposed "café" contains "caf" but not "cafe": its e belongs to the accent after it. Case
  // still counts.
  for (auto& c : std::vector<Case>{{"caf\u00E9 racer", "caf" + decomposedE, true},
                                   {"caf" + decomposedE + " racer", "caf\u00E9", true},
                                   {"caf\u00E9", "e", false},
                                   {"caf" + decomposedE, "cafe", false},
                                   {"caf" + decomposedE, "caf", true},
                                   {"Blender", "blender", false},
                                   {"anything", "", true},
                                   {"", "a", false}}) {
    EXPECT_EQ(UnicodeText::containsCanonically(c.text, c.needle), c.found) << c.text << " / " << c.needle;
  }
}

TEST(UnicodeText, ContainsIgnoringCaseAndAccents) {
  struct Case {
    std::string text, needle;
    bool ignoringCase, ignoringAccents;
  };
  // The rows with ï show where the two searches part. "naive" is found in "Naïve" only when
  // accents are ignored, while "NAÏVE" is found by both, because there only the case differs.
  for (auto& c : std::vector<Case>{
           {"That name is taken", "NAME", true, true},
           {"Name must be shorter", "name", true, true},
           {"Na\u00EFve", "naive", false, true},
           {"Na\u00EFve", "NA\u00CFVE", true, true},
           {"caf" + decomposedE, "CAF\u00C9", true, true},
           {"workspace", "machine", false, false},
           {"workspace", "", false, false},
       }) {
    // The locale is an argument here, unlike in the case changes above, which take none.
    EXPECT_EQ(UnicodeText::containsIgnoringCase(c.text, c.needle, "en_US"), c.ignoringCase)
        << c.text << " / " << c.needle;
    EXPECT_EQ(UnicodeText::containsIgnoringCaseAndAccents(c.text, c.needle, "en_US"), c.ignoringAccents)
        << c.text << " / " << c.needle;
  }
}

}  // namespace
}  // namespace quarro::platform::foundation
