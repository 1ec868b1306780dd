// Orchestrator requests: base URLs, the three request functions, refusals and the account/workspace calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "quarro/platform/net/Http.hpp"

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

std::string apiBase();
std::string apiBaseFor(const std::string& region);

// The refusal's message from at most 2,048 bytes of its body.
std::string refusalMessage(std::string_view body);
// Builds the error of a refused call from its status and body.
Error refusalError(int status, const std::string& method, const std::string& path, std::string_view body);

// The identity headers every request carries.
void setClientHeaders(platform::net::HeaderList& headers);
void setMcpAgent(const std::string& name, const std::string& version);
std::string agentLabel();

// body and out may be null; an empty token sends no Authorization header.
Status callWith(const Context& ctx, const std::string& method, const std::string& base,
                const std::string& path, const nlohmann::json* body, nlohmann::json* out,
                const std::string& token);
Status callBody(const Context& ctx, const std::string& method, const std::string& base,
                const std::string& path, const nlohmann::json* body, nlohmann::json* out);
Status callSlow(const Context& ctx, const std::string& method, const std::string& base,
                const std::string& path, nlohmann::json* out);

Result<std::vector<Workstation>> listWorkstations(const Context& ctx);
Result<Workstation> createWorkstation(const Context& ctx, const std::string& name, const std::string& orgId);
Status renameWorkstation(const Context& ctx, const std::string& name, const Workstation& ws);
Status deleteWorkstation(const Context& ctx, const Workstation& ws);
Result<WorkstationView> getWorkstation(const Context& ctx, const Workstation& ws);
Result<std::vector<AccountSSHKey>> listSshKeys(const Context& ctx);
Status addSshKey(const Context& ctx, const std::string& label, const std::string& publicKey);
Result<std::string> jobEmailSetting(const Context& ctx);
Status setJobEmailSetting(const Context& ctx, const std::string& setting);
Status wake(const Context& ctx, const Workstation& ws);
Status pauseWorkspace(const Context& ctx, const Workstation& ws);

// A text percent-encoded as one URL path segment; "." and ".." are escaped too.
std::string pathSegment(const std::string& text);

}  // namespace quarro::cli
