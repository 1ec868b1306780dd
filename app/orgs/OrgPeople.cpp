// Reading and writing of OrgPeople as JSON.
#include "orgs/OrgPeople.hpp"

#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"

namespace quarro::app {

namespace {
// Shared by reading and writing. A missing list becomes an empty one, so an answer without
// "invitations" still reads as a valid listing. The role here belongs to the listing itself; each
// person and invitation has its own.
auto orgPeopleFields() {
  using json::defaulted;
  return std::tuple{json::lenientRole("role", &OrgPeople::role),
                    defaulted("people", &OrgPeople::people, std::vector<OrgPerson>{}),
                    defaulted("invitations", &OrgPeople::invitations, std::vector<OrgInvitation>{})};
}
}  // namespace

json::Decoded<OrgPeople> OrgPeople::fromJson(const json::Json& j) {
  return json::decodeRecord<OrgPeople>(j, orgPeopleFields());
}
json::Json OrgPeople::toJson() const {
  return json::encodeRecord(*this, orgPeopleFields());
}

}  // namespace quarro::app
