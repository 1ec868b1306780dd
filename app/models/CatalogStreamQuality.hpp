// One stream quality of the catalogue with its price per streaming hour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct CatalogStreamQuality {
  std::string id;
  std::string label;
  std::string shortLabel;
  std::string bitrateLabel;
  // The 0 applies only to a quality built in code, because reading demands the price key.
  std::int64_t priceCentsPerStreamHour = 0;

  static json::Decoded<CatalogStreamQuality> fromJson(const json::Json& j);
  json::Json toJson() const;
  // Takes in all five members, the same ones the hash below mixes; a member added to the struct
  // joins this comparison by itself but must be added to the hash by hand.
  bool operator==(const CatalogStreamQuality&) const = default;
};

}  // namespace quarro::app

template <>
struct std::hash<quarro::app::CatalogStreamQuality> {
  std::size_t operator()(const quarro::app::CatalogStreamQuality& q) const noexcept {
    std::size_t h = std::hash<std::string>{}(q.id);
    // The order of the parts matters because h is scaled by 31 before each one is added.
    for (std::size_t part :
         {std::hash<std::string>{}(q.label), std::hash<std::string>{}(q.shortLabel),
          std::hash<std::string>{}(q.bitrateLabel), std::hash<std::int64_t>{}(q.priceCentsPerStreamHour)})
      h = h * 31 + part;
    return h;
  }
};
