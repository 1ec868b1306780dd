// An invitation to an organization that is still waiting to be accepted.
#include "orgs/OrgInvitation.hpp"

#include "quarro/platform/foundation/Iso8601.hpp"

#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"

namespace quarro::app {

namespace {
// Invitation dates: RFC 3339 text as the workspace pages read it; empty or unreadable text is no date.
json::Decoded<std::optional<OrgInvitation::Date>> readInvitationDate(const json::Json* value) {
  // A missing key is a valid result without a date, not an error.
  if (!value) return std::optional<OrgInvitation::Date>{};
  // A value that is present but not text, such as a number, fails the read, unlike text that is
  // empty.
  if (!value->is_string()) return std::unexpected(json::typeMismatch("text"));
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::optional<OrgInvitation::Date>{};
  return platform::foundation::Iso8601::parseAny(text);
}
}  // namespace

// An owner gets the fixed phrase whatever the list holds. Otherwise the names are joined in list
// order, as in "Alpha, Beta"; with no workspaces the result is an empty string, which the caller
// has to expect.
std::string OrgInvitation::workspacesText() const {
  if (role == OrgRole::owner) return "Every workspace";
  std::string out;
  for (const auto& w : workspaces) {
    if (!out.empty()) out += ", ";
    out += w.name;
  }
  return out;
}

namespace {
// One table of keys, members and defaults drives both reading and writing, so a new field is added
// here once. A missing key takes its default, for example "pending" for the state.
auto orgInvitationFields() {
  using json::defaulted;
  auto date = [](const char* key, std::optional<OrgInvitation::Date> OrgInvitation::*member) {
    // The two functions are the reader and the writer. The writer gives no value for any date, so
    // createdAt and expiresAt do not survive a trip through toJson and fromJson.
    return json::Custom<OrgInvitation, std::optional<OrgInvitation::Date>>{
        key, member, readInvitationDate,
        [](const std::optional<OrgInvitation::Date>&) { return std::optional<json::Json>{}; }};
  };
  return std::tuple{defaulted("id", &OrgInvitation::id, ""),
                    defaulted("email", &OrgInvitation::email, ""),
                    json::lenientRole("role", &OrgInvitation::role),
                    defaulted("workspaces", &OrgInvitation::workspaces, std::vector<WorkspaceRef>{}),
                    defaulted("invited_by", &OrgInvitation::invitedBy, PersonRef{}),
                    defaulted("invited_via", &OrgInvitation::invitedVia, ""),
                    date("created_at", &OrgInvitation::createdAt),
                    date("expires_at", &OrgInvitation::expiresAt),
                    defaulted("state", &OrgInvitation::state, "pending")};
}
}  // namespace

// Can fail even though the fields have defaults: a date of the wrong type is an error.
json::Decoded<OrgInvitation> OrgInvitation::fromJson(const json::Json& j) {
  return json::decodeRecord<OrgInvitation>(j, orgInvitationFields());
}
json::Json OrgInvitation::toJson() const {
  return json::encodeRecord(*this, orgInvitationFields());
}

}  // namespace quarro::app
