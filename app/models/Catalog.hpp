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
  std::vector<CatalogSize> sizesForVRAM(std::int64_t vram) const;
  // The first of the cheapest sizes with that VRAM.
  std::optional<CatalogSize> cheapest(std::int64_t forVRAM) const;
  // The base when its id matches, else the first size with that id.
  std::optional<CatalogSize> size(std::optional<std::string_view> id) const;

  static auto fields() {
    using json::defaulted;
    using C = Catalog;
    return std::tuple{json::required("base", &C::base),
                      defaulted("sizes", &C::sizes, std::vector<CatalogSize>{}),
                      defaulted("storage_cents_per_gb_month", &C::storageCentsPerGbMonth, 15.0),
                      defaulted("egress_cents_per_gb", &C::egressCentsPerGb, 10.0),
                      defaulted("workspace_always_on", &C::workspaceAlwaysOn, false),
                      defaulted("shared_cents_per_gb_month", &C::sharedCentsPerGbMonth, 11.0),
                      defaulted("shared_ia_days", &C::sharedIaDays, std::int64_t{14}),
                      defaulted("min_disk_gb", &C::minDiskGb, std::int64_t{64}),
                      defaulted("stream_qualities", &C::streamQualities, std::vector<CatalogStreamQuality>{}),
                      defaulted("stream_quality_default", &C::streamQualityDefault, "1080p60")};
  }
};

}  // namespace quarro::app
