// Reading of WorkspaceApplications from JSON.
#include "apps/WorkspaceApplications.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

json::Decoded<WorkspaceApplications> WorkspaceApplications::fromJson(const json::Json& j) {
  if (!j.is_object()) return std::unexpected(json::typeMismatch("an object"));
  return WorkspaceApplications{j};
}

}  // namespace quarro::app
