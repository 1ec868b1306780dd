// The answer to saving a workspace's environment as a new version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct Promotion {
  std::int64_t version = 0;
  std::optional<std::string> note;

  static json::Decoded<Promotion> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
