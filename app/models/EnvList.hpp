// A workspace's environment: its saved versions, how many are kept and which is current.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "models/EnvVersion.hpp"

namespace quarro::app {

struct EnvList {
  std::vector<EnvVersion> versions;
  std::int64_t retention = 0;
  std::optional<std::int64_t> current;

  static json::Decoded<EnvList> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
