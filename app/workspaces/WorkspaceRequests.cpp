// What the requests about one workspace share.
#include "workspaces/WorkspaceRequests.hpp"

#include "models/MachineLimit.hpp"
#include "models/SpendCapRefusal.hpp"
#include "models/WorkspacePayment.hpp"
#include "orchestrator/ClientSupport.hpp"

namespace quarro::app {

std::string workspacePath(std::string_view workspace) {
  // The raw id passes through segment here, and environmentVersionPath builds on the result, so
  // callers hand in the id untouched.
  return "/v1/workspaces/" + segment(workspace);
}

std::string workstationPath(std::string_view id) {
  return "/v1/workstations/" + segment(id);
}

std::string environmentVersionPath(std::string_view workspace, std::int64_t version) {
  // Version 3 of a workspace gives its workspace path followed by "/environment/3".
  return workspacePath(workspace) + "/environment/" + std::to_string(version);
}

OrchestratorClient::Request workspaceRequest(std::string method, std::string path) {
  // The explicit nullopt selects the longer overload; with two arguments this function would call
  // itself without end.
  return workspaceRequest(std::move(method), std::move(path), std::nullopt);
}

OrchestratorClient::Request workspaceRequest(std::string method, std::string path,
                                             std::optional<json::Json> body,
                                             std::optional<std::chrono::milliseconds> timeout) {
  // A caller that passes no timeout gets 20'000 milliseconds, which is the 20 seconds the header
  // promises.
  return client_support::acceptingJson(std::move(method), std::move(path), std::move(body),
                                       timeout.value_or(std::chrono::milliseconds{20'000}));
}

}  // namespace quarro::app

namespace quarro::app::refusals {

Set workspaceScoped(std::set<int> bareStatuses) {
  // With the default empty set the first entry names no status.
  return {bare(std::move(bareStatuses)), record<WorkspacePayment>(), record<MachineLimit>(),
          record<SpendCapped>(), serverMessage()};
}

}  // namespace quarro::app::refusals
