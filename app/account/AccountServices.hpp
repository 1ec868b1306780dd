// Where the account models' requests go: the orchestrator's clients and the user pool's endpoint. Each is
// the app's own unless a test points it at a fake.
#pragma once

#include <string>

#include "auth/CognitoClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"

namespace quarro::app {

struct AccountServices {
  OrchestratorClients clients;
  std::string userPoolEndpoint = CognitoClient::standardEndpointPattern();

  // The user pool of "us-east-1", where every account lives.
  CognitoClient cognito() const;
};

}  // namespace quarro::app
