// The organization a workspace belongs to, with the signed-in user's role in it.
#pragma once

#include <string>

#include "models/OrgRole.hpp"

namespace quarro::app {

struct WorkspaceOrgRef {
  std::string id;
  std::string name;
  OrgRole role = OrgRole::member;

  static json::Decoded<WorkspaceOrgRef> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const WorkspaceOrgRef&) const = default;
};

}  // namespace quarro::app
