// One thing that costs money now in a spending summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonCodec.hpp"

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

  static auto fields() {
    using json::required;
    using U = SpendUnit;
    return std::tuple{required("kind", &U::kind),
                      json::optional("name", &U::name),
                      required("size_id", &U::sizeId),
                      required("running", &U::running),
                      json::optional("status", &U::status),
                      required("compute_hourly_cents", &U::computeHourlyCents),
                      required("storage_hourly_cents", &U::storageHourlyCents),
                      required("hourly_cents", &U::hourlyCents)};
  }
};

}  // namespace quarro::app
