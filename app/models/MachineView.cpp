// Reading and writing of MachineView as JSON.
#include "models/MachineView.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// Shared by fromJson and toJson. Only the machine itself is marked required; the other four pair
// with optional members. The env_state text is kept as received and interpreted later by
// envStateValue().
auto machineViewFields() {
  using json::optional;
  using V = MachineView;
  return std::tuple{json::required("machine", &V::machine), optional("runtime", &V::runtime),
                    optional("ssh", &V::ssh), optional("env_state", &V::envState),
                    optional("wait_until", &V::waitUntil)};
}
}  // namespace

json::Decoded<MachineView> MachineView::fromJson(const json::Json& j) {
  return json::decodeRecord<MachineView>(j, machineViewFields());
}
json::Json MachineView::toJson() const {
  return json::encodeRecord(*this, machineViewFields());
}

}  // namespace quarro::app
