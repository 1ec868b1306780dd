// Whether a region can provision now, and availability by size.
#pragma once

#include <map>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct RegionCapacity {
  std::string region;
  bool canProvision = true;
  std::map<std::string, bool> sizeAvailability;

  static auto fields() {
    using json::defaulted;
    using C = RegionCapacity;
    return std::tuple{defaulted("region", &C::region, ""), defaulted("can_provision", &C::canProvision, true),
                      defaulted("size_availability", &C::sizeAvailability, std::map<std::string, bool>{})};
  }
};

}  // namespace quarro::app
