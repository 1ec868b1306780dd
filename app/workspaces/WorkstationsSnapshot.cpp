// Reading and writing of WorkstationsSnapshot as JSON.
#include "workspaces/WorkstationsSnapshot.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Neither key is required. A message has no provisioning flag or size availability, so the model
// keeps those from its last full list reply.
auto snapshotFields() {
  using S = WorkstationsSnapshot;
  return std::tuple{json::defaulted("workstations", &S::workstations, std::vector<Workstation>{}),
                    json::optional("spend_cap", &S::spendCap)};
}
}  // namespace

json::Decoded<WorkstationsSnapshot> WorkstationsSnapshot::fromJson(const json::Json& j) {
  return json::decodeRecord<WorkstationsSnapshot>(j, snapshotFields());
}
json::Json WorkstationsSnapshot::toJson() const {
  return json::encodeRecord(*this, snapshotFields());
}

}  // namespace quarro::app
