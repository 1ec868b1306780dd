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

  static json::Decoded<OrgPerson> fromJson(const json::Json& j);
  json::Json toJson() const;
  // The default of everyWorkspace follows the role just read.
  static void afterRead(OrgPerson& p, const json::Json& object);
  bool operator==(const OrgPerson&) const = default;
};

}  // namespace quarro::app
