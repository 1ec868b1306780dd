// Machine and catalogue calls, and the money, size and time formatters many commands share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/Records.hpp"
#include "support/Context.hpp"
#include "support/TimeFormat.hpp"

namespace quarro::cli {

// Lets commands manage a workspace's machines, read the size catalogue and turn prices, sizes and
// retry times into text. The calls take the context that limits them and the workspace whose
// region picks the host. A returned Result must be checked before its value is used.
struct MachineList {
  std::vector<MachineView> machines;
  std::int64_t limit = 0;
};

Result<MachineList> listMachines(const Context& ctx, const Workstation& ws);
Result<MachineView> attachMachine(const Context& ctx, const std::string& name, const std::string& cell,
                                  const Workstation& ws);
Status machineAction(const Context& ctx, const std::string& name, const std::string& action,
                     const Workstation& ws);
Status deleteMachine(const Context& ctx, const std::string& name, const Workstation& ws);
Result<CatalogResponse> fetchCatalog(const Context& ctx, const Workstation& ws);
std::optional<MachineView> machineNamed(const Context& ctx, const std::string& name, const Workstation& ws);

std::string money(std::int64_t cents);
// Takes fractions of a cent, where money takes whole cents.
std::string moneyFine(double cents);
std::string hourlyRate(const CatalogSize& cell);
std::string diskSize(std::int64_t gigabytes);
std::string diskColumn(std::int64_t gigabytes);
std::vector<std::string> rest(const std::vector<std::string>& words);
// Gives an empty string without a time, and otherwise text with a leading space, to be appended as
// it is.
std::string nextTryIn(const std::optional<SysTime>& when, SysTime now);

}  // namespace quarro::cli
