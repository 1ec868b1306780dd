// Reading and writing of CatalogSize as JSON.
#include "models/CatalogSize.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One table serves both directions, so a key added here is read and written alike. Only id must be
// present: a missing or null key elsewhere gives the listed default or an empty optional.
auto catalogSizeFields() {
  using json::defaulted;
  using C = CatalogSize;
  const std::int64_t zero = 0;
  return std::tuple{json::required("id", &C::id),
                    defaulted("vram_mb", &C::vramMb, zero),
                    defaulted("ram_gb", &C::ramGb, zero),
                    json::optional("ram_mb", &C::ramMb),
                    defaulted("gpu", &C::gpu, ""),
                    defaulted("vram_label", &C::vramLabel, ""),
                    defaulted("ram_label", &C::ramLabel, ""),
                    defaulted("hourly_cents", &C::hourlyCents, zero),
                    json::optional("hourly_usd", &C::hourlyUsd),
                    defaulted("delta_cents", &C::deltaCents, zero),
                    defaulted("available", &C::available, true)};
}
}  // namespace

// A key that is present with the wrong type still fails the read: "vram_mb": "8" is an error, not
// 0, while "vram_mb": 8.0 reads as 8.
json::Decoded<CatalogSize> CatalogSize::fromJson(const json::Json& j) {
  return json::decodeRecord<CatalogSize>(j, catalogSizeFields());
}
// Defaulted keys are written even at zero or empty text; only ram_mb and hourly_usd are left out,
// when they hold nothing.
json::Json CatalogSize::toJson() const {
  return json::encodeRecord(*this, catalogSizeFields());
}

}  // namespace quarro::app
