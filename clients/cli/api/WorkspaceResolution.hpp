// Workspace resolution: one typed word, or "the only one", becomes exactly one workspace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

std::string displayName(const Workstation& ws);
std::optional<Workstation> matchWorkspace(const std::vector<Workstation>& list, const std::string& text);
std::vector<Workstation> namedWorkspaces(const std::vector<Workstation>& list, const std::string& text);
Result<Workstation> resolve(const Context& ctx, const std::string& text);

struct WorkspaceChoice {
  std::vector<std::string> rest;
  Workstation workspace;
};
Result<WorkspaceChoice> workspaceArg(const Context& ctx, const std::vector<std::string>& args);

}  // namespace quarro::cli
