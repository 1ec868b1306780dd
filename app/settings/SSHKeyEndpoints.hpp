// The SSH key endpoints of the account.
#pragma once

#include <string>
#include <vector>

#include "orchestrator/OrchestratorClient.hpp"
#include "settings/SSHKey.hpp"

namespace quarro::app::ssh_key_api {

// These names are the client's own types, so signatures here follow whatever the client returns.
template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

// These are coroutines that take the client by reference: the caller must keep it alive until the
// await ends.
Async<Result<std::vector<SSHKey>>> sshKeys(const OrchestratorClient& client);
Async<Done> addSshKey(const OrchestratorClient& client, std::string label, std::string publicKey);
Async<Done> deleteSshKey(const OrchestratorClient& client, std::string id);

}  // namespace quarro::app::ssh_key_api
