// Text as people read it, on ICU: user-perceived characters (grapheme clusters), case changes without a
// locale, canonical composition, and searches that ignore letter case (and accents).
// Text that is not UTF-8 is read with U+FFFD in place of each bad sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarro::platform::foundation {

struct UnicodeText {
  // How many user-perceived characters: "e" + U+0301 is one, a family emoji is one, two flags are two.
  static std::size_t graphemeCount(std::string_view text);
  // The first `count` user-perceived characters (all of them when there are fewer).
  static std::string graphemePrefix(std::string_view text, std::size_t count);

  // The first user-perceived character in upper case (full mapping: "ß" becomes "SS"), the rest unchanged.
  static std::string upperFirst(std::string_view text);
  // Every word with its first letter upper-cased and the rest lower-cased ("AMERICAN express" gives
  // "American Express").
  static std::string capitalizedWords(std::string_view text);
  // The default lower-case mapping, the same whatever the user's locale.
  static std::string lowercased(std::string_view text);
  // The canonically composed form (NFC).
  static std::string nfc(std::string_view text);

  // Whether `needle` is in `text` when canonically equivalent forms count as equal (a precomposed "é" and
  // "e" + U+0301), starting and ending on whole characters: "e" is not in "café". Case counts.
  static bool containsCanonically(std::string_view text, std::string_view needle);
  // Locale-aware containment ignoring letter case but not accents ("Name" is in "name taken", "naive" is
  // not in "Naïve"); `locale` empty means the process's locale. An empty needle is never found.
  static bool containsIgnoringCase(std::string_view text, std::string_view needle,
                                   std::string_view locale = {});
  // The same, ignoring accents too ("naive" is in "Naïve").
  static bool containsIgnoringCaseAndAccents(std::string_view text, std::string_view needle,
                                             std::string_view locale = {});
};

}  // namespace quarro::platform::foundation
