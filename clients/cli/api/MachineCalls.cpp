// Machines of a workspace, the size catalogue, and the shared formatters.
#include "api/MachineCalls.hpp"

#include <cmath>

#include <fmt/format.h>
#include <quarro/platform/net/Http.hpp>

#include "api/OrchestratorApi.hpp"
#include "commands/SpendCommands.hpp"

namespace quarro::cli {

namespace {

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
  std::string path = machinesPath(ws) + "/" + pathSegment(name) + "/" + action;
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
  if (std::isnan(cents)) return "$NaN";
  if (std::isinf(cents)) return cents > 0 ? "$+Inf" : "$-Inf";
  std::string text = fmt::format("{:.4f}", cents / 100);
  auto dot = text.find('.');
  if (dot == std::string::npos) return "$" + text;
  while (text.back() == '0' && text.size() - dot - 1 > 2) text.pop_back();
  return "$" + text;
}

std::string hourlyRate(const CatalogSize& cell) {
  if (cell.hourlyUsd > 0 && cell.hourlyUsd < 0.1) return fmt::format("${:.3f}", cell.hourlyUsd);
  return money(cell.hourlyCents);
}

std::string diskSize(std::int64_t gb) {
  if (gb >= 1024 && gb % 1024 == 0) return fmt::format("{} TB", gb / 1024);
  return fmt::format("{} GB", gb);
}

std::string diskColumn(std::int64_t gb) {
  return diskSize(gb) + " used";
}

std::vector<std::string> rest(const std::vector<std::string>& words) {
  if (words.size() <= 1) return {};
  return {words.begin() + 1, words.end()};
}

std::string nextTryIn(const std::optional<SysTime>& when, SysTime now) {
  if (!when) return "";
  auto left = std::chrono::duration<double>(*when - now).count();
  auto minutes = static_cast<long long>(std::ceil(left / 60.0));
  if (minutes <= 0) minutes = 1;
  return fmt::format(" (next try in {} min)", minutes);
}

}  // namespace quarro::cli
