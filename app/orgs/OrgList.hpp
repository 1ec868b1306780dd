// The answer of the organization list: every organization the user is in.
#pragma once

#include <string>
#include <vector>

#include "orgs/Org.hpp"

namespace quarro::app {

struct OrgList {
  std::vector<Org> orgs;
  std::string defaultOrgID;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("orgs", &OrgList::orgs, std::vector<Org>{}),
                      defaulted("default_org_id", &OrgList::defaultOrgID, "")};
  }
};

}  // namespace quarro::app
