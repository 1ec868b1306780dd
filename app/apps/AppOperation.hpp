// One install, update or remove operation on a workspace; the applications pages read its progress.
#pragma once

#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct AppOperation {
  std::string id;
  json::Json object;  // the whole answer, for the applications pages

  static json::Decoded<AppOperation> fromJson(const json::Json& j) {
    if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
    const json::Json* id = json::present(j, "id");
    if (!id) return std::unexpected(DecodeError{"\"id\": required key is missing"});
    if (!id->is_string()) return std::unexpected(json::atKey("id", json::typeMismatch("text")));
    return AppOperation{id->get<std::string>(), j};
  }
  json::Json toJson() const { return object; }
};

}  // namespace quarro::app
