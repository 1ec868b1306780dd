// One member of an organization in its people listing.
#pragma once

#include <string>
#include <vector>

#include "models/OrgRole.hpp"
#include "orgs/WorkspaceRef.hpp"

namespace quarro::app {

struct OrgPerson {
  std::string sub;
  std::string name;
  std::string email;
  OrgRole role = OrgRole::member;
  bool you = false;
  bool everyWorkspace = false;
  std::vector<WorkspaceRef> workspaces;
  bool signupCreator = false;

  const std::string& id() const { return sub; }
  // One line on what the person may use.
  std::string workspacesText() const;

  static auto fields() {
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
  // The default of everyWorkspace follows the role just read.
  static void afterRead(OrgPerson& p, const json::Json& object) {
    if (!json::present(object, "every_workspace")) p.everyWorkspace = p.role == OrgRole::owner;
  }
  bool operator==(const OrgPerson&) const = default;
};

}  // namespace quarro::app
