// One member of an organization in its people listing.
#include "orgs/OrgPerson.hpp"

#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"

namespace quarro::app {

// The order matters: full access is tested before the list, so an owner with no listed workspaces
// reads "Every workspace" and not "Nothing shared yet". The names are joined only when neither
// case applies.
std::string OrgPerson::workspacesText() const {
  if (everyWorkspace || role == OrgRole::owner) return "Every workspace";
  if (workspaces.empty()) return "Nothing shared yet";
  std::string out;
  for (const auto& w : workspaces) {
    if (!out.empty()) out += ", ";
    out += w.name;
  }
  return out;
}

namespace {
// A missing "every_workspace" reads as false here, which cannot be told from a false that was
// sent; afterRead settles that from the JSON itself.
auto orgPersonFields() {
  using json::defaulted;
  return std::tuple{defaulted("sub", &OrgPerson::sub, ""),
                    defaulted("name", &OrgPerson::name, ""),
                    defaulted("email", &OrgPerson::email, ""),
                    json::lenientRole("role", &OrgPerson::role),
                    defaulted("you", &OrgPerson::you, false),
                    json::defaulted("every_workspace", &OrgPerson::everyWorkspace, false),
                    defaulted("workspaces", &OrgPerson::workspaces, std::vector<WorkspaceRef>{}),
                    defaulted("signup_creator", &OrgPerson::signupCreator, false)};
}
}  // namespace

// Needs p.role to be read already. Without the key an owner gets true and others false; a value
// that was sent is kept, even false for an owner.
void OrgPerson::afterRead(OrgPerson& p, const json::Json& object) {
  if (!json::present(object, "every_workspace")) p.everyWorkspace = p.role == OrgRole::owner;
}

json::Decoded<OrgPerson> OrgPerson::fromJson(const json::Json& j) {
  return json::decodeRecord<OrgPerson>(j, orgPersonFields());
}
json::Json OrgPerson::toJson() const {
  return json::encodeRecord(*this, orgPersonFields());
}

}  // namespace quarro::app
