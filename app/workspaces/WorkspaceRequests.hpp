// What the requests about one workspace share: their paths, the workspace-scoped request and the refusals
// it reads (an unpaid workspace, a machine limit, a spend cap, the server's message). The machine,
// application and job endpoints are made of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "models/JsonValue.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app {

std::string workspacePath(std::string_view workspace);
std::string workstationPath(std::string_view id);
std::string environmentVersionPath(std::string_view workspace, std::int64_t version);

// "Accept", then "Content-Type" when there is a body; 20 seconds unless told otherwise. The overload
// without a body keeps the JSON type out of this header's default arguments.
OrchestratorClient::Request workspaceRequest(std::string method, std::string path);
OrchestratorClient::Request workspaceRequest(std::string method, std::string path,
                                             std::optional<json::Json> body,
                                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace quarro::app

namespace quarro::app::refusals {

// An unpaid workspace (`WorkspacePayment::Refusal`), a machine limit (`MachineLimit::Refusal`), a spend cap
// (`SpendCapped`) or the server's message; the statuses in `bareStatuses` stay bare statuses.
Set workspaceScoped(std::set<int> bareStatuses = {});

}  // namespace quarro::app::refusals
