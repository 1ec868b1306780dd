// Reading and writing of WorkspacePeople as JSON.
#include "orgs/WorkspacePeople.hpp"

#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"

namespace quarro::app {

namespace {
// Each entry ties a JSON key to a field and, apart from role, gives a fallback value. Decoding and
// encoding both use this table, so a field added here is covered in both directions, and a field
// left out is neither read nor written. The key for hasAccess is has_access.
auto workspacePeopleRowFields() {
  using json::defaulted;
  return std::tuple{defaulted("sub", &WorkspacePeople::Row::sub, ""),
                    defaulted("name", &WorkspacePeople::Row::name, ""),
                    defaulted("email", &WorkspacePeople::Row::email, ""),
                    json::lenientRole("role", &WorkspacePeople::Row::role),
                    defaulted("you", &WorkspacePeople::Row::you, false),
                    defaulted("has_access", &WorkspacePeople::Row::hasAccess, false)};
}
}  // namespace

json::Decoded<WorkspacePeople::Row> WorkspacePeople::Row::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkspacePeople::Row>(j, workspacePeopleRowFields());
}
json::Json WorkspacePeople::Row::toJson() const {
  return json::encodeRecord(*this, workspacePeopleRowFields());
}

namespace {
// Both lists fall back to an empty vector, so to the dialog a workspace without members looks the
// same as one whose list was not given.
auto workspacePeopleFields() {
  using json::defaulted;
  return std::tuple{defaulted("owners", &WorkspacePeople::owners, std::vector<WorkspacePeople::Row>{}),
                    defaulted("members", &WorkspacePeople::members, std::vector<WorkspacePeople::Row>{})};
}
}  // namespace

json::Decoded<WorkspacePeople> WorkspacePeople::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkspacePeople>(j, workspacePeopleFields());
}
json::Json WorkspacePeople::toJson() const {
  return json::encodeRecord(*this, workspacePeopleFields());
}

}  // namespace quarro::app
