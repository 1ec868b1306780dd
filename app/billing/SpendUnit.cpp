// Reading and writing of SpendUnit as JSON.
#include "billing/SpendUnit.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One table serves decoding and encoding, so a key added here is read and written alike. Only name
// and status may be missing. The total has a key of its own and is taken as sent, not added up
// from the compute and storage cents.
auto spendUnitFields() {
  using json::required;
  using U = SpendUnit;
  return std::tuple{required("kind", &U::kind),
                    json::optional("name", &U::name),
                    required("size_id", &U::sizeId),
                    required("running", &U::running),
                    json::optional("status", &U::status),
                    required("compute_hourly_cents", &U::computeHourlyCents),
                    required("storage_hourly_cents", &U::storageHourlyCents),
                    required("hourly_cents", &U::hourlyCents)};
}
}  // namespace

json::Decoded<SpendUnit> SpendUnit::fromJson(const json::Json& j) {
  return json::decodeRecord<SpendUnit>(j, spendUnitFields());
}
json::Json SpendUnit::toJson() const {
  return json::encodeRecord(*this, spendUnitFields());
}

}  // namespace quarro::app
