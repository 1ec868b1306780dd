// Reading of ReferralsOverview from JSON.
#include "referrals/ReferralsOverview.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

json::Decoded<ReferralsOverview> ReferralsOverview::fromJson(const json::Json& j) {
  if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
  return ReferralsOverview{j};
}

}  // namespace quarro::app
