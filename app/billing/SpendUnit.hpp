// One thing that costs money now in a spending summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct SpendUnit {
  std::string kind;
  std::optional<std::string> name;
  std::string sizeId;
  bool running = false;
  std::optional<std::string> status;
  std::int64_t computeHourlyCents = 0;
  std::int64_t storageHourlyCents = 0;
  std::int64_t hourlyCents = 0;

  // kind "/" name, or kind "/" sizeId when the unit has no name.
  std::string id() const { return kind + "/" + name.value_or(sizeId); }

  static json::Decoded<SpendUnit> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
