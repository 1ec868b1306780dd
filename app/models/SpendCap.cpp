// Reading and writing of SpendCap as JSON.
#include "models/SpendCap.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Every entry carries a default, in contrast to the tables of required keys: amounts and the time
// become 0 and both flags false. A cap of 0 is below 1 cent and so reads as no cap set.
auto spendCapFields() {
  using json::defaulted;
  return std::tuple{defaulted("cap_cents", &SpendCap::capCents, std::int64_t{0}),
                    defaulted("spent_cents", &SpendCap::spentCents, std::int64_t{0}),
                    defaulted("reached", &SpendCap::reached, false),
                    defaulted("reached_at", &SpendCap::reachedAt, std::int64_t{0}),
                    defaulted("fixed", &SpendCap::fixed, false)};
}
}  // namespace

json::Decoded<SpendCap> SpendCap::fromJson(const json::Json& j) {
  return json::decodeRecord<SpendCap>(j, spendCapFields());
}
json::Json SpendCap::toJson() const {
  return json::encodeRecord(*this, spendCapFields());
}

}  // namespace quarro::app
