// Reading and writing of OrgList as JSON.
#include "orgs/OrgList.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Used by both directions below, so keys cannot drift apart. Missing keys give an empty list and
// an empty id, so an empty defaultOrgId has to be read as none given.
auto orgListFields() {
  using json::defaulted;
  return std::tuple{defaulted("orgs", &OrgList::orgs, std::vector<Org>{}),
                    defaulted("default_org_id", &OrgList::defaultOrgId, "")};
}
}  // namespace

json::Decoded<OrgList> OrgList::fromJson(const json::Json& j) {
  return json::decodeRecord<OrgList>(j, orgListFields());
}
json::Json OrgList::toJson() const {
  return json::encodeRecord(*this, orgListFields());
}

}  // namespace quarro::app
