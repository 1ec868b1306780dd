// One saved environment version of a workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct EnvVersion {
  std::int64_t version = 0;
  std::string snapshotId;
  std::int64_t sizeGb = 0;
  // Kept as the text received; reading checks only that it is a string, not that it is a valid
  // time.
  std::optional<std::string> createdAt;
  bool completed = false;
  std::string description;
  std::int64_t usedGb = 0;

  // Unique only as far as the version numbers are: entries read without a version key all get 0.
  std::int64_t id() const { return version; }

  static json::Decoded<EnvVersion> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
