// The commands on whole workspaces: list, pause, resume and disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

// Declares the four workspace commands, which report through Status, and the steps they are built
// from. Pause, resume and disk take the words that pick the workspace.
Status listCommand(const Context& ctx);
Status pauseWorkspaceCommand(const Context& ctx, const std::vector<std::string>& words);
Status resumeWorkspaceCommand(const Context& ctx, const std::vector<std::string>& words);
Status diskCommand(const Context& ctx, const std::vector<std::string>& words);

// Fails when the reply holds no workspace, so a returned record has an id.
Result<Workstation> showWorkspace(const Context& ctx, const Workstation& ws);
void printDiskUsage(const std::string& label, std::int64_t usedGb, std::int64_t volumeGb,
                    std::int64_t storageGb, const std::optional<std::string>& measuredAt,
                    const CatalogResponse& catalog);
// Empty both when nothing runs and when the listing fails.
std::vector<std::string> runningMachineNames(const Context& ctx, const Workstation& ws);
void reportRunningMachines(const Context& ctx, const Workstation& ws);

}  // namespace quarro::cli
