// Reading and writing of WorkstationList as JSON.
#include "workspaces/WorkstationList.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// No key is required: an empty object decodes to no workspaces, no known sizes and no cap, with
// provisioning allowed.
auto workstationListFields() {
  using json::defaulted;
  using L = WorkstationList;
  // These defaults repeat the member initialisers in the header. Keep them alike, or a decoded
  // empty reply would differ from a default-made list.
  return std::tuple{defaulted("workstations", &L::workstations, std::vector<Workstation>{}),
                    defaulted("can_provision", &L::canProvision, true),
                    defaulted("size_availability", &L::sizeAvailability, std::map<std::string, bool>{}),
                    json::optional("spend_cap", &L::spendCap)};
}
}  // namespace

json::Decoded<WorkstationList> WorkstationList::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkstationList>(j, workstationListFields());
}
json::Json WorkstationList::toJson() const {
  return json::encodeRecord(*this, workstationListFields());
}

}  // namespace quarro::app
