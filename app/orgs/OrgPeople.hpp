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

  static auto fields() {
    using json::defaulted;
    return std::tuple{json::lenientRole("role", &OrgPeople::role),
                      defaulted("people", &OrgPeople::people, std::vector<OrgPerson>{}),
                      defaulted("invitations", &OrgPeople::invitations, std::vector<OrgInvitation>{})};
  }
};

}  // namespace quarro::app
