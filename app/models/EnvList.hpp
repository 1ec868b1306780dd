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

  static auto fields() {
    return std::tuple{json::defaulted("versions", &EnvList::versions, std::vector<EnvVersion>{}),
                      json::defaulted("retention", &EnvList::retention, std::int64_t{0}),
                      json::optional("current", &EnvList::current)};
  }
};

}  // namespace quarro::app
