// Reading of AppCatalog from JSON.
#include "apps/AppCatalog.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

json::Decoded<AppCatalog> AppCatalog::fromJson(const json::Json& j) {
  if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
  return AppCatalog{j};
}

}  // namespace quarro::app
