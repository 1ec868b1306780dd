// Machines of a workspace, the size catalogue, and the shared formatters.
#include "api/MachineCalls.hpp"

#include <fmt/format.h>
#include "quarro/platform/foundation/ByteFormat.hpp"
#include "quarro/platform/foundation/MoneyFormat.hpp"
#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"
#include "commands/SpendCommands.hpp"

namespace quarro::cli {

namespace {

// Sends a workspace's machine requests to the host of its region and formats the values that
// commands print. The machine calls extend one base path and go through callBody or, for work that
// may take long, callSlow with its longer limit. Replies with content become machine or catalogue
// records. The formatters make no requests.
std::string machinesPath(const Workstation& ws) {
  return "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id) + "/machines";
}

}  // namespace

Result<MachineList> listMachines(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), machinesPath(ws), nullptr, &out); !r) {
    return fail(r.error());
  }
  MachineList list;
  list.limit = jsonInt(out, "limit");
  if (out.is_object() && out.contains("machines") && out["machines"].is_array()) {
    for (const auto& m : out["machines"]) list.machines.push_back(machineViewFromJson(m));
  }
  return list;
}

Result<MachineView> attachMachine(const Context& ctx, const std::string& name, const std::string& cell,
                                  const Workstation& ws) {
  nlohmann::json body = {{"name", name}, {"size_id", cell}};
  nlohmann::json out;
  if (auto r = callBody(ctx, "POST", apiBaseFor(ws.region), machinesPath(ws), &body, &out); !r) {
    return fail(r.error());
  }
  return machineViewFromJson(out);
}

Status machineAction(const Context& ctx, const std::string& name, const std::string& action,
                     const Workstation& ws) {
  // The name is encoded but the action is not, so the action must already be a plain path segment.
  std::string path = machinesPath(ws) + "/" + pathSegment(name) + "/" + action;
  // Pausing gets 180 seconds, where callBody falls back to 20 if the context has no deadline.
  if (action == "pause") return callSlow(ctx, "POST", apiBaseFor(ws.region), path, nullptr);
  return callBody(ctx, "POST", apiBaseFor(ws.region), path, nullptr, nullptr);
}

Status deleteMachine(const Context& ctx, const std::string& name, const Workstation& ws) {
  return callSlow(ctx, "DELETE", apiBaseFor(ws.region), machinesPath(ws) + "/" + pathSegment(name), nullptr);
}

Result<CatalogResponse> fetchCatalog(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region), "/v1/catalog", nullptr, &out); !r)
    return fail(r.error());
  return catalogFromJson(out);
}

// Fetches the whole list on each call and returns the first exact match. An empty result covers
// both a failed request and an unknown name, so use listMachines where the difference matters.
std::optional<MachineView> machineNamed(const Context& ctx, const std::string& name, const Workstation& ws) {
  auto list = listMachines(ctx, ws);
  if (!list) return std::nullopt;
  for (const auto& m : list->machines) {
    if (m.machine.name == name) return m;
  }
  return std::nullopt;
}

std::string money(std::int64_t cents) {
  return dollars(cents);
}

std::string moneyFine(double cents) {
  // The formatter takes dollars, so 0.25 cents is passed on as 0.0025.
  return platform::foundation::formatDollars(cents / 100,
                                             platform::foundation::FineMoneyStyle::hundredthOfCent,
                                             platform::foundation::MoneySign::afterDollar);
}

std::string hourlyRate(const CatalogSize& cell) {
  // Rates under ten cents get three decimals: 0.045 dollars an hour is 4.5 cents, which
  // hourlyCents cannot hold as a whole number. A zero rate, or one from 0.1 up, uses the cents
  // field.
  if (cell.hourlyUsd > 0 && cell.hourlyUsd < 0.1)
    return platform::foundation::formatDollars(cell.hourlyUsd,
                                               platform::foundation::FineMoneyStyle::threeDecimals);
  return money(cell.hourlyCents);
}

std::string diskSize(std::int64_t gb) {
  return platform::foundation::formatGigabytes(gb, platform::foundation::GigabyteStyle::exactTerabytes);
}

std::string diskColumn(std::int64_t gb) {
  return diskSize(gb) + " used";
}

std::vector<std::string> rest(const std::vector<std::string>& words) {
  // Without this test, begin() + 1 would go past the end of an empty list.
  if (words.size() <= 1) return {};
  return {words.begin() + 1, words.end()};
}

std::string nextTryIn(const std::optional<SysTime>& when, SysTime now) {
  if (!when) return "";
  auto left = std::chrono::duration<double>(*when - now).count();
  // Rounds up, so 61 seconds give 2 minutes. A time already past gives zero or less and is raised
  // to 1.
  auto minutes = static_cast<long long>(std::ceil(left / 60.0));
  if (minutes <= 0) minutes = 1;
  return fmt::format(" (next try in {} min)", minutes);
}

}  // namespace quarro::cli
