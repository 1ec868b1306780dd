// The organization a workspace belongs to, with the signed-in user's role in it.
#pragma once

#include <string>

#include "models/OrgRole.hpp"

namespace quarro::app {

struct WorkspaceOrgRef {
  std::string id;
  std::string name;
  OrgRole role = OrgRole::member;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("id", &WorkspaceOrgRef::id, ""),
                      defaulted("name", &WorkspaceOrgRef::name, ""),
                      json::lenientRole("role", &WorkspaceOrgRef::role)};
  }
  bool operator==(const WorkspaceOrgRef&) const = default;
};

}  // namespace quarro::app
