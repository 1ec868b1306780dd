// One message of a single workspace's watch: its status and its runtime.
#pragma once

#include <optional>
#include <string>

#include "models/Runtime.hpp"

namespace quarro::app {

struct WatchSnapshot {
  std::optional<std::string> status;
  std::optional<Runtime> runtime;

  static json::Decoded<WatchSnapshot> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
