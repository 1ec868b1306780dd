// The orchestrator's price list: machine sizes, rates, the minimum disk and the stream qualities.
#include "models/Catalog.hpp"

#include "models/JsonCodec.hpp"

#include <algorithm>

namespace quarro::app {

// Each level once, in the order the sizes first name it, not sorted: 48, 24, 48 gives 48, 24. The
// base size is not looked at.
std::vector<std::int64_t> Catalog::vramLevels() const {
  std::vector<std::int64_t> out;
  for (const auto& s : sizes) {
    if (std::ranges::find(out, s.vramMb) == out.end()) out.push_back(s.vramMb);
  }
  return out;
}

std::vector<CatalogSize> Catalog::sizesForVram(std::int64_t vram) const {
  std::vector<CatalogSize> out;
  for (const auto& s : sizes) {
    if (s.vramMb == vram) out.push_back(s);
  }
  return out;
}

// The strict comparison keeps the first of equally cheap sizes: at 90, 70 and 70 cents the second
// entry wins. Empty when no size has this much memory; the base is not considered.
std::optional<CatalogSize> Catalog::cheapest(std::int64_t forVram) const {
  std::optional<CatalogSize> best;
  for (const auto& s : sizes) {
    if (s.vramMb == forVram && (!best || s.hourlyCents < best->hourlyCents)) best = s;
  }
  return best;
}

// The base is tried first, so it wins over a listed size with the same id. No id and an unknown id
// both give nullopt.
std::optional<CatalogSize> Catalog::size(std::optional<std::string_view> id) const {
  if (!id) return std::nullopt;
  if (base.id == *id) return base;
  for (const auto& s : sizes) {
    if (s.id == *id) return s;
  }
  return std::nullopt;
}

namespace {
// Used for reading and writing alike. Only base is required; the other fields fall back to the
// values given here, such as a minimum disk of 64.
auto catalogFields() {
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
}  // namespace

json::Decoded<Catalog> Catalog::fromJson(const json::Json& j) {
  return json::decodeRecord<Catalog>(j, catalogFields());
}
json::Json Catalog::toJson() const {
  return json::encodeRecord(*this, catalogFields());
}

}  // namespace quarro::app
