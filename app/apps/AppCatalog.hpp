// The catalogue of installable applications; the applications pages read it.
#pragma once

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct AppCatalog {
  json::Json object;

  static json::Decoded<AppCatalog> fromJson(const json::Json& j) {
    if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
    return AppCatalog{j};
  }
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
