// The machine endpoints of a workspace: the list, one machine, attach, pause, resume and delete. They sit
// with the workspace because the environment block and the stream's reconnect read a workspace's machines as
// well as the machines page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/MachineList.hpp"
#include "models/MachineView.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::machine_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

Async<Result<MachineList>> machines(const OrchestratorClient& client, std::string workspace);
Async<Result<MachineView>> machine(const OrchestratorClient& client, std::string workspace, std::string name);
Async<Result<MachineView>> attachMachine(const OrchestratorClient& client, std::string workspace,
                                         std::string name, std::string sizeId,
                                         std::optional<std::int64_t> envVersion);
Async<Result<MachineView>> pauseMachine(const OrchestratorClient& client, std::string workspace,
                                        std::string machine);
Async<Result<MachineView>> resumeMachine(const OrchestratorClient& client, std::string workspace,
                                         std::string machine);
Async<Done> deleteMachine(const OrchestratorClient& client, std::string workspace, std::string machine);

}  // namespace quarro::app::machine_api
