// The catalogue of installable applications; the applications pages read it.
#pragma once

#include <nlohmann/json.hpp>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct AppCatalog {
  json::Json object;

  static json::Decoded<AppCatalog> fromJson(const json::Json& j);
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
