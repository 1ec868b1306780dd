// Reading and writing of Spend as JSON.
#include "billing/Spend.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Maps a spending summary to and from JSON through a single field table used in both directions.
// Missing amounts read as zero and missing flags as false, but a missing cap or runway stays
// absent, so it can be told apart from a value of 0.
auto spendFields() {
  using json::defaulted;
  using S = Spend;
  // Typed like the members it stands in for, where a bare 0 would be an int.
  const std::int64_t zero = 0;
  return std::tuple{defaulted("hourly_cents", &S::hourlyCents, zero),
                    defaulted("daily_cents", &S::dailyCents, zero),
                    defaulted("units", &S::units, std::vector<SpendUnit>{}),
                    defaulted("period_spent_cents", &S::periodSpentCents, zero),
                    defaulted("period_open_cents", &S::periodOpenCents, zero),
                    defaulted("period_to_date_cents", &S::periodToDateCents, zero),
                    json::optional("cap_cents", &S::capCents),
                    defaulted("cap_fixed", &S::capFixed, false),
                    json::optional("runway_minutes", &S::runwayMinutes),
                    defaulted("as_of", &S::asOf, zero),
                    defaulted("shared_included", &S::sharedIncluded, false)};
}
}  // namespace

json::Decoded<Spend> Spend::fromJson(const json::Json& j) {
  return json::decodeRecord<Spend>(j, spendFields());
}
json::Json Spend::toJson() const {
  return json::encodeRecord(*this, spendFields());
}

}  // namespace quarro::app
