// The orchestrator calls the MCP tools make that no command of the tool makes in the same form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context.hpp"
#include "org.hpp"
#include "records.hpp"

namespace quarro::cli {

// Filled by position in fetchDocList and fetchDoc, so changing the order of these strings means
// changing both.
struct ProductDoc {
  std::string slug, title, summary, body;
};

struct McpWorkspaceRef {
  std::string id, name;
};

// The sub is the id that the calls on one person take. The two flags default to false, which is
// also how a person is described before a reply is read.
struct McpPerson {
  std::string sub, name, email, role;
  bool you = false;
  bool everyWorkspace = false;
  std::vector<McpWorkspaceRef> workspaces;
};

// Both timestamps and states are kept as the text the server sent, without parsing. The inviter
// stays at its default when the reply names none.
struct McpInvitation {
  std::string id, email, role;
  std::vector<McpWorkspaceRef> workspaces;
  PersonRef invitedBy;
  std::string invitedVia, expiresAt, state;
};

// The role here comes from the top level of the reply and is separate from the role each person
// carries.
struct McpPeople {
  std::string role;
  std::vector<McpPerson> people;
  std::vector<McpInvitation> invitations;
};

// An empty exitCode means that no integer code was reported, which is not the same as 0.
struct McpJob {
  std::string id, machineName, command, after, status, reason;
  std::optional<std::int64_t> exitCode;
  std::int64_t runningSeconds = 0;
};

// A version of 0 means none was read. The completed flag is filled by the list and describe calls,
// while mcpPromoteEnv leaves it false.
struct McpEnvVersion {
  std::int64_t version = 0;
  std::string description;
  bool completed = false;
};

// A text escaped as one URL path segment.
std::string pathSegment(const std::string& text);

Result<std::vector<ProductDoc>> fetchDocList(const Context& ctx);
Result<ProductDoc> fetchDoc(const Context& ctx, const std::string& slug);

Result<McpPeople> mcpFetchPeople(const Context& ctx, const std::string& orgID);
Result<McpInvitation> mcpSendInvite(const Context& ctx, const std::string& orgID, const std::string& email,
                                    const std::string& role, const std::vector<std::string>& workspaceIDs);
Status mcpRemoveFromOrg(const Context& ctx, const std::string& orgID, const std::string& sub);
Status mcpSetOrgRole(const Context& ctx, const std::string& orgID, const std::string& sub,
                     const std::string& role);
Status mcpSetPersonWorkspaces(const Context& ctx, const std::string& orgID, const std::string& sub,
                              const std::vector<std::string>& workspaceIDs);
Status mcpTransferOrg(const Context& ctx, const std::string& orgID, const std::string& sub);

// Takes any json value; mcpListJobs, mcpGetJob and mcpSubmitJob all pass their replies through it,
// so a new job field is read in one place.
McpJob mcpJobFromJson(const nlohmann::json& j);
Result<std::vector<McpJob>> mcpListJobs(const Context& ctx, const Workstation& ws);
Result<McpJob> mcpGetJob(const Context& ctx, const std::string& id, const Workstation& ws);
// Pass an empty stdinText or after to leave that part out of the request.
Result<McpJob> mcpSubmitJob(const Context& ctx, const std::string& machine, const std::string& command,
                            const std::string& stdinText, const std::string& after, const Workstation& ws);
Status mcpCancelJob(const Context& ctx, const std::string& id, const Workstation& ws);

Result<McpEnvVersion> mcpPromoteEnv(const Context& ctx, const std::string& description,
                                    const Workstation& ws);
// An empty description is sent as such and not skipped.
Result<McpEnvVersion> mcpDescribeEnv(const Context& ctx, std::int64_t version, const std::string& description,
                                     const Workstation& ws);
Result<std::vector<McpEnvVersion>> mcpListEnvs(const Context& ctx, const Workstation& ws);

}  // namespace quarro::cli
