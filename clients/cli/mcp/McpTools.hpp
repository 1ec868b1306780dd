// What the MCP tools share: workspace resolution, labels, wording helpers and the tools' entry points.
#pragma once

#include <string>
#include <vector>

#include "api/Records.hpp"
#include "mcp/McpServer.hpp"

namespace quarro::cli {

// A workspace in MCP texts: its name, else its slug, else its id.
std::string mcpLabel(const Workstation& ws);
// A workspace's status as a person should hear it (a stop for non-payment is not a pause).
std::string mcpStateText(const std::string& status, const std::string& stopReason);
// True when the workspaces belong to more than one organization.
bool mcpSpansOrgs(const std::vector<Workstation>& list);
// The "workspace" argument as one workspace, or an error meant for the assistant.
Result<Workstation> mcpWorkspace(const Context& ctx, const std::string& text);
// Money as "$%d.%02d".
std::string mcpDollars(std::int64_t cents);
// A text in double quotes with quotes and control characters escaped.
std::string mcpQuote(const std::string& text);

std::string renderMcpPrices(const CatalogResponse& catalog);
std::string renderMcpWorkspaces(const std::vector<Workstation>& list);
OJson mcpWorkspacesData(const std::vector<Workstation>& list);
std::string spelledOut(long long count);

Result<McpAnswer> mcpTopicsAnswer(const Context& ctx);
Result<McpAnswer> mcpExplainAnswer(const Context& ctx, const std::string& topic);
Result<McpAnswer> mcpOrganizations(const Context& ctx);
Result<McpAnswer> mcpPeople(const Context& ctx, const McpArgs& args);
Result<McpAnswer> mcpSpend(const Context& ctx, const McpArgs& args);
Result<McpAnswer> mcpJobs(const Context& ctx, const McpArgs& args);
Result<McpAnswer> mcpApplications(const Context& ctx, const McpArgs& args);
Result<McpAnswer> mcpInvoices(const Context& ctx, const McpArgs& args);

}  // namespace quarro::cli
