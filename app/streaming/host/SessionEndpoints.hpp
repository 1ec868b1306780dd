// The stream-session endpoints: pairing through the orchestrator and the claim, heartbeat and release of a
// stream session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/StreamProfile.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::session_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

// The stream session of a machine when one is named, else of the workspace.
std::string sessionPath(std::string_view workspaceId, std::optional<std::string_view> machine);

Async<Done> pair(const OrchestratorClient& client, std::string id, std::string pin, std::string name,
                 std::optional<std::string> machine, std::optional<std::string> deviceId);
Async<Result<std::optional<StreamProfile>>> claimSession(const OrchestratorClient& client, std::string id,
                                                         std::string deviceId,
                                                         std::optional<std::string> machine);
// The stream-session lock's heartbeat; a 409 is an ordinary failure here.
Async<Done> sessionHeartbeat(const OrchestratorClient& client, std::string id, std::string deviceId,
                             std::optional<std::string> machine);
Async<Done> releaseSession(const OrchestratorClient& client, std::string id, std::string deviceId,
                           std::optional<std::string> machine);

}  // namespace quarro::app::session_api
