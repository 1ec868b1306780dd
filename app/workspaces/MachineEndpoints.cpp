// The machine endpoints of a workspace: the list, one machine, attach, pause, resume and delete. They sit
// with the workspace because the environment block and the stream's reconnect read a workspace's machines as
// well as the machines page.
#include "workspaces/MachineEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"
#include "workspaces/WorkspaceRequests.hpp"

namespace quarro::app::machine_api {
namespace {

using namespace client_support;

constexpr std::chrono::milliseconds kLong{45'000};

// A workspace's machine list that is not found, or forbidden, is told apart by its status whatever the body
// says: the workspace is gone, or this user no longer has access to it.
std::set<int> goneStatuses() {
  return {403, 404};
}

}  // namespace

auto machines(const OrchestratorClient& client, std::string workspace) -> Async<Result<MachineList>> {
  co_return decodedFrom<MachineList>(
      co_await client.request(workspaceRequest("GET", workspacePath(workspace) + "/machines"),
                              refusals::workspaceScoped(goneStatuses())));
}

auto machine(const OrchestratorClient& client, std::string workspace, std::string name)
    -> Async<Result<MachineView>> {
  co_return decodedFrom<MachineView>(co_await client.request(
      workspaceRequest("GET", workspacePath(workspace) + "/machines/" + segment(name)),
      refusals::workspaceScoped()));
}

auto attachMachine(const OrchestratorClient& client, std::string workspace, std::string name,
                   std::string sizeId, std::optional<std::int64_t> envVersion) -> Async<Result<MachineView>> {
  json::Json body = object("name", name, "size_id", sizeId);
  if (envVersion && *envVersion >= 1) body["env_version"] = *envVersion;
  co_return decodedFrom<MachineView>(co_await client.request(
      workspaceRequest("POST", workspacePath(workspace) + "/machines", std::move(body)),
      refusals::workspaceScoped()));
}

auto pauseMachine(const OrchestratorClient& client, std::string workspace, std::string machine)
    -> Async<Result<MachineView>> {
  co_return decodedFrom<MachineView>(co_await client.request(
      workspaceRequest("POST", workspacePath(workspace) + "/machines/" + segment(machine) + "/pause",
                       std::nullopt, kLong),
      refusals::workspaceScoped()));
}

auto resumeMachine(const OrchestratorClient& client, std::string workspace, std::string machine)
    -> Async<Result<MachineView>> {
  co_return decodedFrom<MachineView>(co_await client.request(
      workspaceRequest("POST", workspacePath(workspace) + "/machines/" + segment(machine) + "/resume"),
      refusals::workspaceScoped()));
}

auto deleteMachine(const OrchestratorClient& client, std::string workspace, std::string machine)
    -> Async<Done> {
  co_return dropped(co_await client.request(
      workspaceRequest("DELETE", workspacePath(workspace) + "/machines/" + segment(machine), std::nullopt,
                       kLong),
      refusals::workspaceScoped()));
}

}  // namespace quarro::app::machine_api
