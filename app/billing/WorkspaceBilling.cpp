// Reading of WorkspaceBilling from JSON.
#include "billing/WorkspaceBilling.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

json::Decoded<WorkspaceBilling> WorkspaceBilling::fromJson(const json::Json& j) {
  if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
  return WorkspaceBilling{j};
}

}  // namespace quarro::app
