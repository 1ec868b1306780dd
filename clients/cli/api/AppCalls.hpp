// The orchestrator calls on a workspace's applications: the catalogue, the installed view and operations.
#pragma once

#include <string>
#include <vector>

#include "api/AppRecords.hpp"
#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

Result<AppCatalog> fetchAppCatalog(const Context& ctx, const std::string& region);
Result<ApplicationsView> listApplications(const Context& ctx, const Workstation& ws);
Result<AppOperation> startAppOperation(const Context& ctx, const std::string& verb,
                                       const std::vector<std::string>& ids, const std::string& requestId,
                                       const Workstation& ws);
Result<AppOperation> getAppOperation(const Context& ctx, const std::string& operationId,
                                     const Workstation& ws);
Result<AppOperation> cancelAppOperation(const Context& ctx, const std::string& operationId,
                                        const Workstation& ws);
// A fresh "cli-" id that lets the service tell a retried start from a new one.
std::string newAppRequestId();

}  // namespace quarro::cli
