// Reading and writing of WorkspaceRef as JSON.
#include "orgs/WorkspaceRef.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Shared by fromJson and toJson, so renaming a key here changes what is read and what is written
// together. Both fields have the empty string as their fallback.
auto workspaceRefFields() {
  using json::defaulted;
  return std::tuple{defaulted("id", &WorkspaceRef::id, ""), defaulted("name", &WorkspaceRef::name, "")};
}
}  // namespace

json::Decoded<WorkspaceRef> WorkspaceRef::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkspaceRef>(j, workspaceRefFields());
}
json::Json WorkspaceRef::toJson() const {
  return json::encodeRecord(*this, workspaceRefFields());
}

}  // namespace quarro::app
