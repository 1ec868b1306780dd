// Whether a region can provision now, and availability by size.
#pragma once

#include <map>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct RegionCapacity {
  std::string region;
  bool canProvision = true;
  std::map<std::string, bool> sizeAvailability;

  static json::Decoded<RegionCapacity> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
