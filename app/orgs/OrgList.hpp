// The answer of the organization list: every organization the user is in.
#pragma once

#include <string>
#include <vector>

#include "orgs/Org.hpp"

namespace quarro::app {

struct OrgList {
  std::vector<Org> orgs;
  std::string defaultOrgId;

  static json::Decoded<OrgList> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
