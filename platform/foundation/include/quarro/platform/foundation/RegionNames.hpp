// Regions (countries and territories) by their two-letter ISO codes, with their English names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::platform::foundation {

struct Region {
  std::string code;  // two letters, upper case
  std::string name;  // English, or the code when there is none
  bool operator==(const Region&) const = default;
};

struct RegionNames {
  // The region's name in English ("en_US"); nothing for an empty code or one without a name.
  static std::optional<std::string> englishName(std::string_view code);
  // Every region whose code is two letters (no numeric areas such as 001 or 419), sorted by name in the
  // order of the names' Unicode scalar values once composed (NFC), not by a locale's collation; equal
  // names keep the order of their codes. Built once.
  static const std::vector<Region>& countries();
};

}  // namespace quarro::platform::foundation
