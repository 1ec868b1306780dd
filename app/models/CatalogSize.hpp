// One machine size of the catalogue, with its GPU, memory and hourly price.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct CatalogSize {
  std::string id;
  std::int64_t vramMb = 0;
  std::int64_t ramGb = 0;
  // Empty when the key was absent or null, which stays distinct from a reported 0. The plain
  // integers here cannot show that difference, since their missing keys read as 0.
  std::optional<std::int64_t> ramMb;
  std::string gpu;
  std::string vramLabel;
  std::string ramLabel;
  std::int64_t hourlyCents = 0;
  std::optional<double> hourlyUsd;
  std::int64_t deltaCents = 0;
  bool available = true;

  static json::Decoded<CatalogSize> fromJson(const json::Json& j);
  json::Json toJson() const;
  // Compares every member, so two sizes with the same id but another price or availability are
  // unequal.
  bool operator==(const CatalogSize&) const = default;
};

}  // namespace quarro::app

// Lets a size be a key in unordered containers. The hash may use only members that operator==
// compares, otherwise equal sizes could land in different buckets.
template <>
struct std::hash<quarro::app::CatalogSize> {
  std::size_t operator()(const quarro::app::CatalogSize& s) const noexcept {
    std::size_t h = std::hash<std::string>{}(s.id);
    // Multiplying by 31 before each addition makes the position count, so swapping the texts of
    // vramLabel and ramLabel normally changes the result. The arithmetic is unsigned and wraps on
    // overflow.
    for (std::size_t part :
         {std::hash<std::int64_t>{}(s.vramMb), std::hash<std::int64_t>{}(s.ramGb),
          std::hash<std::optional<std::int64_t>>{}(s.ramMb), std::hash<std::string>{}(s.gpu),
          std::hash<std::string>{}(s.vramLabel), std::hash<std::string>{}(s.ramLabel),
          std::hash<std::int64_t>{}(s.hourlyCents), std::hash<std::optional<double>>{}(s.hourlyUsd),
          std::hash<std::int64_t>{}(s.deltaCents), std::hash<bool>{}(s.available)})
      h = h * 31 + part;
    return h;
  }
};
