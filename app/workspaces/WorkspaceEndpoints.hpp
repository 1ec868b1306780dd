// The workspace endpoints: the list, one workspace, create, rename, delete, pause and wake, a region's
// capacity and the size catalogue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/Catalog.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/RegionCapacity.hpp"
#include "workspaces/Workstation.hpp"
#include "workspaces/WorkstationDetail.hpp"
#include "workspaces/WorkstationList.hpp"

namespace quarro::app::workspace_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

// A reply body of 64 KiB (65,536 bytes) or more is decoded on a queue of its own, a shorter one
// directly in the coroutine.
Async<Result<WorkstationList>> workstations(const OrchestratorClient& client);
Async<Result<WorkstationDetail>> workstation(const OrchestratorClient& client, std::string id);
// A name is trimmed first and left out of the request when nothing remains; an absent or empty
// `orgId` and an empty `access` are left out too.
Async<Result<Workstation>> create(const OrchestratorClient& client, std::optional<std::string> name,
                                  std::string streamQuality, std::optional<std::string> orgId,
                                  std::vector<std::string> access, bool requireCheckout);
// Sends the name as given, without the trimming `create` does, so callers trim it beforehand.
Async<Done> rename(const OrchestratorClient& client, std::string id, std::string name);
Async<Done> deleteWorkstation(const OrchestratorClient& client, std::string id);
// Sent with a timeout of 45 seconds, where `wake` names none.
Async<Done> pause(const OrchestratorClient& client, std::string id);
Async<Done> wake(const OrchestratorClient& client, std::string id);
Async<Result<RegionCapacity>> capacity(const OrchestratorClient& client);
Async<Result<Catalog>> catalog(const OrchestratorClient& client);

}  // namespace quarro::app::workspace_api
