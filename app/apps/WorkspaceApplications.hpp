// A workspace's applications as the orchestrator reports them; the applications pages read it.
#pragma once

#include <nlohmann/json.hpp>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct WorkspaceApplications {
  json::Json object;  // every key may be absent, so {} reads

  static json::Decoded<WorkspaceApplications> fromJson(const json::Json& j);
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
