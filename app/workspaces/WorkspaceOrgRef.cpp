// Reading and writing of WorkspaceOrgRef as JSON.
#include "workspaces/WorkspaceOrgRef.hpp"

#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"

namespace quarro::app {

namespace {
// The one table that both reading and writing go by: a field added to the struct is neither read
// nor written until it is listed here, and its key stays the same both ways.
auto workspaceOrgRefFields() {
  using json::defaulted;
  return std::tuple{defaulted("id", &WorkspaceOrgRef::id, ""), defaulted("name", &WorkspaceOrgRef::name, ""),
                    json::lenientRole("role", &WorkspaceOrgRef::role)};
}
}  // namespace

json::Decoded<WorkspaceOrgRef> WorkspaceOrgRef::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkspaceOrgRef>(j, workspaceOrgRefFields());
}
json::Json WorkspaceOrgRef::toJson() const {
  return json::encodeRecord(*this, workspaceOrgRefFields());
}

}  // namespace quarro::app
