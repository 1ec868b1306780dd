// The orchestrator's price list: machine sizes, rates, the minimum disk and the stream qualities.
#include "models/Catalog.hpp"

#include <algorithm>

namespace quarro::app {

std::vector<std::int64_t> Catalog::vramLevels() const {
  std::vector<std::int64_t> out;
  for (const auto& s : sizes) {
    if (std::ranges::find(out, s.vramMb) == out.end()) out.push_back(s.vramMb);
  }
  return out;
}

std::vector<CatalogSize> Catalog::sizesForVRAM(std::int64_t vram) const {
  std::vector<CatalogSize> out;
  for (const auto& s : sizes) {
    if (s.vramMb == vram) out.push_back(s);
  }
  return out;
}

std::optional<CatalogSize> Catalog::cheapest(std::int64_t forVRAM) const {
  std::optional<CatalogSize> best;
  for (const auto& s : sizes) {
    if (s.vramMb == forVRAM && (!best || s.hourlyCents < best->hourlyCents)) best = s;
  }
  return best;
}

std::optional<CatalogSize> Catalog::size(std::optional<std::string_view> id) const {
  if (!id) return std::nullopt;
  if (base.id == *id) return base;
  for (const auto& s : sizes) {
    if (s.id == *id) return s;
  }
  return std::nullopt;
}

}  // namespace quarro::app
