// Reading and writing of MachineList as JSON.
#include "models/MachineList.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

namespace {
// The one table of keys and members behind both fromJson and toJson, so a key renamed here changes
// in reading and writing together. Each default is typed like its member: an empty list or a
// 64-bit zero.
auto machineListFields() {
  using json::defaulted;
  return std::tuple{defaulted("machines", &MachineList::machines, std::vector<MachineView>{}),
                    defaulted("limit", &MachineList::limit, std::int64_t{0}),
                    defaulted("current_env", &MachineList::currentEnv, std::int64_t{0})};
}
}  // namespace

json::Decoded<MachineList> MachineList::fromJson(const json::Json& j) {
  return json::decodeRecord<MachineList>(j, machineListFields());
}
json::Json MachineList::toJson() const {
  return json::encodeRecord(*this, machineListFields());
}

}  // namespace quarro::app
