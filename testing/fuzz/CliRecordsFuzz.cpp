// The tool's readers of orchestrator replies, on the input's JSON value and on each of its members and
// elements, as list replies hand them over. A reader must take any JSON value: an exception escaping one
// would end the tool.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzTarget.hpp"
#include "api/AppRecords.hpp"
#include "api/JobCalls.hpp"
#include "api/OrgCalls.hpp"
#include "api/Records.hpp"

namespace {

using namespace quarro::cli;

void decodeOne(const nlohmann::json& j) {
  (void)workstationFromJson(j);
  (void)workstationViewFromJson(j);
  (void)sshAccessFromJson(j, "ssh");
  (void)runtimeFromJson(j, "runtime");
  (void)machineViewFromJson(j);
  (void)catalogSizeFromJson(j);
  (void)catalogFromJson(j);
  (void)jobFromJson(j);
  (void)peopleViewFromJson(j);
  (void)invitationViewFromJson(j);
  (void)appCatalogFromJson(j);
  (void)appOperationFromJson(j);
  (void)applicationsViewFromJson(j);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value =
      nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (value.is_discarded()) return 0;
  decodeOne(value);
  if (value.is_structured()) {
    for (const auto& member : value) decodeOne(member);
  }
  return 0;
}
