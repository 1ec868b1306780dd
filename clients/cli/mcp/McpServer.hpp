// The MCP server: the stdio loop, the tool answers and the helpers every tool shares.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

using OJson = nlohmann::ordered_json;

// What a successful tool call gives: the prose and, for most tools, its structured record.
struct McpAnswer {
  std::string prose;
  std::optional<OJson> structured;
};

// The arguments of any tool, one flat record.
struct McpArgs {
  std::string workspace, topic, machine, name, size, command, job, confirm;
  double monthlyUsd = 0;
  std::string path, content;
  std::int64_t version = 0;
  std::string description, verb;
  std::vector<std::string> apps;
  std::string after, stdinText, waitFor;
  std::int64_t seconds = 0;
  std::string organization, email, role;
  std::vector<std::string> workspaces, add, remove;
};

// Decodes tool arguments: case-insensitive member names, unknown members ignored, null leaves empty.
Result<McpArgs> decodeMcpArgs(const nlohmann::json& value);

// The longest request line the server reads; a longer one is answered with an error and skipped.
inline constexpr std::size_t maxRequestLine = 16 * 1024 * 1024;

Status serveMcp(const Context& ctx, std::istream& in, std::ostream& out);
// The answer line's JSON text, or nothing for a notification.
std::optional<std::string> handleMcpMessage(const Context& ctx, const std::string& line);

Result<McpAnswer> runMcpTool(const Context& ctx, const std::string& name, const McpArgs& args);
void mcpReportProgress(const std::string& message, double progress, double total);

std::string mcpErrorText(const Error& err);
std::optional<Error> docsFailure(const std::optional<Error>& err);

// The tool catalogue.
std::vector<nlohmann::json> mcpAllTools();
std::vector<nlohmann::json> mcpTools();
std::vector<nlohmann::json> mcpWriteTools();
std::vector<nlohmann::json> mcpExecTools();
nlohmann::json mcpWaitTool();
std::optional<nlohmann::json> mcpOutputSchema(const std::string& tool);
nlohmann::json mcpCommandSchema(const std::string& action);
const std::vector<std::string>& mcpWriteToolNames();

Result<McpAnswer> runMcpWriteTool(const Context& ctx, const std::string& name, const McpArgs& args);
Result<McpAnswer> runMcpExecTool(const Context& ctx, const std::string& name, const McpArgs& args);
Result<McpAnswer> mcpWait(const Context& ctx, const McpArgs& args);

}  // namespace quarro::cli
