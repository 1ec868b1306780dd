// The referral overview; the referral pages read it, the client only checks it is an object.
#pragma once

#include <nlohmann/json.hpp>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct ReferralsOverview {
  json::Json object;

  static json::Decoded<ReferralsOverview> fromJson(const json::Json& j);
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
