// Reading and writing of RegionCapacity as JSON.
#include "orchestrator/RegionCapacity.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// One table serves both directions, so a key renamed here changes reading and writing together. A
// missing "can_provision" reads as true, like the member's own initial value, and missing sizes
// give an empty map.
auto regionCapacityFields() {
  using json::defaulted;
  using C = RegionCapacity;
  return std::tuple{defaulted("region", &C::region, ""), defaulted("can_provision", &C::canProvision, true),
                    defaulted("size_availability", &C::sizeAvailability, std::map<std::string, bool>{})};
}
}  // namespace

json::Decoded<RegionCapacity> RegionCapacity::fromJson(const json::Json& j) {
  return json::decodeRecord<RegionCapacity>(j, regionCapacityFields());
}
json::Json RegionCapacity::toJson() const {
  return json::encodeRecord(*this, regionCapacityFields());
}

}  // namespace quarro::app
