// A workspace's applications as the orchestrator reports them; the applications pages read it.
#pragma once

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct WorkspaceApplications {
  json::Json object;  // every key may be absent, so {} reads

  static json::Decoded<WorkspaceApplications> fromJson(const json::Json& j) {
    if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
    return WorkspaceApplications{j};
  }
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
