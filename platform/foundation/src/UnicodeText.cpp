/*
 * Counts, cuts, changes case, normalizes and searches UTF-8 text through ICU. Input is converted
 * to ICU's UTF-16 string, worked on there and converted back where text is returned, so malformed
 * bytes come out as U+FFFD. The grapheme methods share one kind of break iterator, and the two
 * searches that ignore case share one collator search at different strengths. ICU failures are not
 * reported: callers get a simpler result or false instead.
 */
#include "quarro/platform/foundation/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <memory>

namespace quarro::platform::foundation {

namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// A character (grapheme cluster) iterator over `text`, which must outlive it.
std::unique_ptr<icu::BreakIterator> characters(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  it->setText(text);
  return it;
}

// Returns the text unchanged if ICU cannot normalize it.
icu::UnicodeString composed(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  auto out = nfc->normalize(text, status);
  return U_FAILURE(status) ? text : out;
}

bool searchAt(std::string_view text, std::string_view needle, std::string_view locale,
              icu::Collator::ECollationStrength strength) {
  // An empty needle is never found here, whereas containsCanonically finds it in any text.
  if (needle.empty()) return false;
  auto haystack = unicode(text), pattern = unicode(needle);
  icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu::StringSearch search(pattern, haystack, where, nullptr, status);
  if (U_FAILURE(status)) return false;
  search.getCollator()->setStrength(strength);
  // The search takes up the collator's new strength only after a reset, so this must come between
  // setStrength and first.
  search.reset();
  auto found = search.first(status);
  return U_SUCCESS(status) && found != USEARCH_DONE;
}

}  // namespace

std::size_t UnicodeText::graphemeCount(std::string_view text) {
  auto u = unicode(text);
  auto it = characters(u);
  // Without an iterator code points are counted, so "e" with a separate accent counts as two
  // instead of one.
  if (!it) return std::size_t(u.countChar32());
  std::size_t count = 0;
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

std::string UnicodeText::graphemePrefix(std::string_view text, std::size_t count) {
  auto u = unicode(text);
  auto it = characters(u);
  if (!it) return utf8(u);
  // first() is 0, so a count of zero gives an empty string.
  std::int32_t end = it->first();
  for (std::size_t i = 0; i < count; ++i) {
    auto next = it->next();
    // Stopping before `end` is overwritten keeps the last real boundary, so a count beyond the
    // text returns all of it.
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  return utf8(u.tempSubString(0, end));
}

std::string UnicodeText::upperFirst(std::string_view text) {
  auto u = unicode(text);
  auto it = characters(u);
  if (!it || u.isEmpty()) return utf8(u);
  it->first();
  auto end = it->next();
  // The whole first cluster is taken, so a separate accent stays with its letter. The upper form
  // may be longer: "ßa" becomes "SSa".
  icu::UnicodeString head = u.tempSubString(0, end);
  // The root locale keeps the result the same on each machine: "i" becomes "I" even under Turkish
  // settings.
  head.toUpper(icu::Locale::getRoot());
  return utf8(head) + utf8(u.tempSubString(end));
}

std::string UnicodeText::capitalizedWords(std::string_view text) {
  auto u = unicode(text);
  // With no iterator given, ICU finds the words itself. The rest of each word is lowercased:
  // "hELLO wORLD" becomes "Hello World".
  u.toTitle(nullptr, icu::Locale::getRoot());
  return utf8(u);
}

std::string UnicodeText::lowercased(std::string_view text) {
  auto u = unicode(text);
  u.toLower(icu::Locale::getRoot());
  return utf8(u);
}

std::string UnicodeText::nfc(std::string_view text) {
  return utf8(composed(unicode(text)));
}

bool UnicodeText::containsCanonically(std::string_view text, std::string_view needle) {
  // Both sides are composed, so "é" as one code point matches "e" followed by an accent.
  auto haystack = composed(unicode(text)), pattern = composed(unicode(needle));
  if (pattern.isEmpty()) return true;
  auto it = characters(haystack);
  // A hit counts only if it starts and ends on character boundaries, so "x" is not found in "x"
  // with a combining circumflex. After a rejected hit the search moves on by one unit, so
  // overlapping ones are tried too.
  for (auto at = haystack.indexOf(pattern); at >= 0; at = haystack.indexOf(pattern, at + 1)) {
    if (!it || (it->isBoundary(at) && it->isBoundary(at + pattern.length()))) return true;
  }
  return false;
}

bool UnicodeText::containsIgnoringCase(std::string_view text, std::string_view needle,
                                       std::string_view locale) {
  // Secondary strength ignores case but not accents: "resume" matches "RESUME" but not "résumé".
  return searchAt(text, needle, locale, icu::Collator::SECONDARY);
}

bool UnicodeText::containsIgnoringCaseAndAccents(std::string_view text, std::string_view needle,
                                                 std::string_view locale) {
  // Primary strength compares base letters only, so "resume" matches "Résumé" as well.
  return searchAt(text, needle, locale, icu::Collator::PRIMARY);
}

}  // namespace quarro::platform::foundation
