// The answer of the people listing of one organization: members and waiting invitations.
#pragma once

#include <vector>

#include "orgs/OrgInvitation.hpp"
#include "orgs/OrgPerson.hpp"

namespace quarro::app {

struct OrgPeople {
  OrgRole role = OrgRole::member;
  std::vector<OrgPerson> people;
  std::vector<OrgInvitation> invitations;

  static json::Decoded<OrgPeople> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
