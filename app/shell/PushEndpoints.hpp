// The push-registration endpoints of this device.
#pragma once

#include <string>

#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::push_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

Async<Done> registerDevice(const OrchestratorClient& client, std::string platform, std::string token);
// Best effort at sign-out: never fails, whatever the answer. The client is kept, as the task may outlive its
// caller.
Async<void> unregisterDevice(OrchestratorClient client, std::string token);

}  // namespace quarro::app::push_api
