// The application endpoints of a workspace: applications and their operations, environment versions, and the
// application catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/AppCatalog.hpp"
#include "apps/AppOperation.hpp"
#include "apps/WorkspaceApplications.hpp"
#include "models/EnvList.hpp"
#include "models/Promotion.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::app_api {

// Declares the coroutines that read and change a workspace's applications and environment versions
// and fetch the catalogue. The aliases reuse OrchestratorClient's own types, so callers handle
// failure here as they do for the client: a Result carries a decoded value or an error, and Done
// carries no reply data. The client is passed by reference and must outlive the coroutine, while
// strings and vectors are passed by value and live in its frame.
template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

Async<Result<WorkspaceApplications>> applications(const OrchestratorClient& client, std::string workspace);
Async<Done> probeApplications(const OrchestratorClient& client, std::string workspace);
Async<Result<AppOperation>> startAppOperation(const OrchestratorClient& client, std::string workspace,
                                              std::string verb, std::vector<std::string> apps,
                                              std::string requestId);
// Reads the operation once; following its progress takes repeated calls.
Async<Result<AppOperation>> appOperation(const OrchestratorClient& client, std::string workspace,
                                         std::string id);
Async<Done> cancelAppOperation(const OrchestratorClient& client, std::string workspace, std::string id);
// The bool is the value from the service's reply, not an echo of the argument.
Async<Result<bool>> setApplicationsSetupHidden(const OrchestratorClient& client, std::string workspace,
                                               bool hidden);
Async<Result<EnvList>> environment(const OrchestratorClient& client, std::string workspace);
Async<Result<Promotion>> promoteEnvironment(const OrchestratorClient& client, std::string workspace,
                                            std::string description);
Async<Done> describeVersion(const OrchestratorClient& client, std::string workspace, std::int64_t version,
                            std::string description);
Async<Result<AppCatalog>> appCatalog(const OrchestratorClient& client);

}  // namespace quarro::app::app_api
