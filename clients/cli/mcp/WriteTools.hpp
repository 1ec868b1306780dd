// The record every write tool answers with, and the actions other MCP files carry out for the write dispatch.
#pragma once

#include <string>

#include "api/OrgInUse.hpp"
#include "mcp/McpServer.hpp"

namespace quarro::cli {

struct McpCommandResult {
  std::string action, workspace, machine, job, organization, person, state, message;
  // The record with its members in declared order, empty optional ones left out.
  OJson toJson() const;
};

Result<McpCommandResult> dispatchMcpWrite(const Context& ctx, const std::string& name, const McpArgs& args);
std::string mcpSubmittedJob(const std::string& id, const std::string& status, const std::string& machine,
                            const std::string& after);

// Which organizations an automatic choice may land on.
enum class McpOrgNeed { any, owned };
Result<OrgView> mcpPickOrg(const std::vector<OrgView>& orgs, const std::string& text, McpOrgNeed need);
Result<OrgView> mcpOrg(const Context& ctx, const std::string& text, McpOrgNeed need);

Result<McpCommandResult> mcpInvite(const Context& ctx, const McpArgs& args);
Result<McpCommandResult> mcpRemovePerson(const Context& ctx, const McpArgs& args);
Result<McpCommandResult> mcpSetRole(const Context& ctx, const McpArgs& args);
Result<McpCommandResult> mcpSetWorkspaceAccess(const Context& ctx, const McpArgs& args);
Result<McpCommandResult> mcpTransferOwnership(const Context& ctx, const McpArgs& args);
Result<McpCommandResult> mcpInstallApplications(const Context& ctx, const McpArgs& args);
Result<McpCommandResult> mcpSetBudget(const Context& ctx, const McpArgs& args);

}  // namespace quarro::cli
