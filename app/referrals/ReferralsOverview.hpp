// The referral overview; the referral pages read it, the client only checks it is an object.
#pragma once

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct ReferralsOverview {
  json::Json object;

  static json::Decoded<ReferralsOverview> fromJson(const json::Json& j) {
    if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
    return ReferralsOverview{j};
  }
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
