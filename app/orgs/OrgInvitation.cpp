// An invitation to an organization that is still waiting to be accepted.
#include "orgs/OrgInvitation.hpp"

namespace quarro::app {

namespace json {
Decoded<std::optional<WorkstationCardData::Date>> readInvitationDate(const Json* value) {
  if (!value) return std::optional<WorkstationCardData::Date>{};
  if (!value->is_string()) return std::unexpected(typeMismatch("text"));
  return WorkstationCardData::parseDate(value->get_ref<const std::string&>());
}
}  // namespace json

std::string OrgInvitation::workspacesText() const {
  if (role == OrgRole::owner) return "Every workspace";
  std::string out;
  for (const auto& w : workspaces) {
    if (!out.empty()) out += ", ";
    out += w.name;
  }
  return out;
}

}  // namespace quarro::app
