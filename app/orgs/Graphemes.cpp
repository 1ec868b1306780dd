#include "orgs/Graphemes.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quarro::app {
namespace {

// Walks the clusters of `text` until `limit` of them were seen; answers how many and where the last ended.
std::pair<std::size_t, int32_t> walk(const icu::UnicodeString& text, std::size_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return {std::size_t(text.countChar32()), text.length()};
  clusters->setText(text);
  std::size_t seen = 0;
  int32_t end = 0;
  for (int32_t next = clusters->next(); next != icu::BreakIterator::DONE && seen < limit;
       next = clusters->next()) {
    ++seen;
    end = next;
  }
  return {seen, end};
}

}  // namespace

std::size_t Graphemes::count(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  return walk(unicode, std::size_t(-1)).first;
}

std::string Graphemes::prefix(std::string_view text, std::size_t limit) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  auto [seen, end] = walk(unicode, limit + 1);
  if (seen <= limit) return std::string(text);
  // Stop at the end of the limit-th cluster: walk again up to it.
  end = walk(unicode, limit).second;
  std::string out;
  unicode.tempSubString(0, end).toUTF8String(out);
  return out;
}

}  // namespace quarro::app
