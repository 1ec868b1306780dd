// One install, update or remove operation on a workspace; the applications pages read its progress.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct AppOperation {
  std::string id;
  json::Json object;  // the whole answer, for the applications pages

  static json::Decoded<AppOperation> fromJson(const json::Json& j);
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
