// One workspace's billing block; the billing pages read it, the client only checks it is an object.
#pragma once

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct WorkspaceBilling {
  json::Json object;

  static json::Decoded<WorkspaceBilling> fromJson(const json::Json& j) {
    if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
    return WorkspaceBilling{j};
  }
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
