/*
 * Gives English country names from ICU and a sorted list of countries. englishName looks up one
 * region code and returns nullopt when ICU has no name for it. countries runs it over ICU's
 * two-letter codes, with the code itself as the fallback name. The list is built on the first call
 * and the same one is returned afterwards.
 */
#include "quarro/platform/foundation/RegionNames.hpp"

#include <unicode/locid.h>

#include <algorithm>

#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::platform::foundation {

std::optional<std::string> RegionNames::englishName(std::string_view code) {
  if (code.empty()) return std::nullopt;
  std::string region(code);
  // The language is left blank because only the region's name is wanted.
  icu::Locale place("", region.c_str());
  if (place.isBogus()) return std::nullopt;
  icu::UnicodeString name;
  place.getDisplayCountry(icu::Locale("en_US"), name);
  std::string text;
  name.toUTF8String(text);
  // Without a name ICU gives the code back.
  if (text.empty() || text == place.getCountry() || text == region) return std::nullopt;
  return text;
}

const std::vector<Region>& RegionNames::countries() {
  static const std::vector<Region> list = [] {
    std::vector<std::pair<std::string, Region>> keyed;  // NFC name, region
    for (const char* const* codes = icu::Locale::getISOCountries(); *codes; ++codes) {
      std::string code = *codes;
      if (code.size() != 2 || !std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; }))
        continue;
      auto name = englishName(code).value_or(code);
      // The key is normalized so that composed and decomposed spellings sort alike, while the
      // region keeps the name as ICU gave it.
      keyed.push_back({UnicodeText::nfc(name), Region{code, name}});
    }
    // UTF-8 bytes compare in the order of the scalar values they encode.
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, Region>::first);
    std::vector<Region> out;
    for (auto& [key, region] : keyed) out.push_back(std::move(region));
    return out;
  }();
  return list;
}

}  // namespace quarro::platform::foundation
