// The `apps` commands: list, catalogue, install, update, remove, cancel and log, and following an operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/AppCalls.hpp"
#include "api/Records.hpp"
#include "commands/AppWording.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

std::string appsUsage();

struct AppsFlags {
  std::string workspace;
  std::vector<std::string> positional;
};
Result<AppsFlags> appsFlags(const std::vector<std::string>& args);
Result<Workstation> appsWorkspace(const Context& ctx, const std::string& text);

// Writes the table on out and the notes on messages.
void printApplications(std::FILE* out, std::FILE* messages, const std::string& workspaceName,
                       const ApplicationsView& view, const std::optional<AppCatalog>& catalog);
Status followAppOperation(const Context& ctx, std::FILE* messages, const AppOperation& op,
                          const std::optional<AppCatalog>& catalog, const Workstation& ws);
Status reportAppOutcome(std::FILE* messages, const AppOperation& op, const std::optional<AppCatalog>& catalog,
                        const Workstation& ws);

}  // namespace quarro::cli
