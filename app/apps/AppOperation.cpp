// Reading of AppOperation from JSON.
#include "apps/AppOperation.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

json::Decoded<AppOperation> AppOperation::fromJson(const json::Json& j) {
  if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
  const json::Json* id = json::present(j, "id");
  if (!id) return std::unexpected(DecodeError{"\"id\": required key is missing"});
  if (!id->is_string()) return std::unexpected(json::atKey("id", json::typeMismatch("text")));
  return AppOperation{id->get<std::string>(), j};
}

}  // namespace quarro::app
