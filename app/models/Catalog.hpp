// The orchestrator's price list: machine sizes, rates, the minimum disk and the stream qualities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/CatalogSize.hpp"
#include "models/CatalogStreamQuality.hpp"

namespace quarro::app {

struct Catalog {
  CatalogSize base;
  std::vector<CatalogSize> sizes;
  double storageCentsPerGbMonth = 15.0;
  double egressCentsPerGb = 10.0;
  bool workspaceAlwaysOn = false;
  double sharedCentsPerGbMonth = 11.0;
  std::int64_t sharedIaDays = 14;
  std::int64_t minDiskGb = 64;
  std::vector<CatalogStreamQuality> streamQualities;
  std::string streamQualityDefault = "1080p60";

  // Each VRAM of sizes once, in the order of first occurrence.
  std::vector<std::int64_t> vramLevels() const;
  std::vector<CatalogSize> sizesForVram(std::int64_t vram) const;
  // The first of the cheapest sizes with that VRAM.
  std::optional<CatalogSize> cheapest(std::int64_t forVram) const;
  // The base when its id matches, else the first size with that id.
  std::optional<CatalogSize> size(std::optional<std::string_view> id) const;

  static json::Decoded<Catalog> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
