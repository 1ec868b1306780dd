// Where to stream a workspace from: its host's address, ports, picture size and bitrate, read from the
// workspace's details.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"

#include "models/PairingTarget.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app {

// The target of workspace `id` in `region`, asked through `client`; the defaults with an empty address when
// its details are missing or name no host.
platform::dispatch::Async<PairingTarget> workspaceStreamTarget(OrchestratorClient client, std::string id,
                                                               std::optional<std::string> region);

}  // namespace quarro::app
