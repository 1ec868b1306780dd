// One member of an organization in its people listing.
#include "orgs/OrgPerson.hpp"

namespace quarro::app {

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

}  // namespace quarro::app
