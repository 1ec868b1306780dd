// Reading and writing of CatalogStreamQuality as JSON.
#include "models/CatalogStreamQuality.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Every key is required, so a missing or null one fails the whole quality instead of leaving a
// blank label or a price of 0.
auto catalogStreamQualityFields() {
  using json::required;
  using Q = CatalogStreamQuality;
  return std::tuple{required("id", &Q::id), required("label", &Q::label),
                    required("short_label", &Q::shortLabel), required("bitrate_label", &Q::bitrateLabel),
                    required("price_cents_per_stream_hour", &Q::priceCentsPerStreamHour)};
}
}  // namespace

// Inside an array the error carries the position too: a third element without its label reports
// [2]: "label": required key is missing.
json::Decoded<CatalogStreamQuality> CatalogStreamQuality::fromJson(const json::Json& j) {
  return json::decodeRecord<CatalogStreamQuality>(j, catalogStreamQualityFields());
}
json::Json CatalogStreamQuality::toJson() const {
  return json::encodeRecord(*this, catalogStreamQualityFields());
}

}  // namespace quarro::app
