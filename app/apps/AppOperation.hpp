// One install or update operation that the orchestrator runs on a workspace, with its output's tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct AppOperation {
  std::string id;
  std::string verb;
  std::string status;  // "queued", "running", "failed", or whatever else the service reports
  std::vector<std::string> apps;
  std::vector<std::string> plan;  // what it will install, in order
  std::string current;
  std::int64_t downloadBytes = 0;
  bool cancelRequested = false;
  std::optional<std::string> createdAt;
  std::optional<std::string> finishedAt;
  std::string logTail;
  bool logTruncated = false;

  bool operator==(const AppOperation&) const = default;
  static json::Decoded<AppOperation> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
