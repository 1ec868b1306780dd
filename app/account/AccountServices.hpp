// Where the account models' requests go: the HTTP session, the orchestrator region table and the user
// pool's endpoint. Each is the app's own unless a test points it at a fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/CognitoClient.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

struct AccountServices {
  UrlSession session = sharedUrlSession();
  std::function<std::string(std::optional<std::string_view> region)> baseUrl =
      [](std::optional<std::string_view> region) { return RegionRegistry::baseUrl(region); };
  std::string userPoolEndpoint = CognitoClient::standardEndpointPattern();

  UrlSession urlSession() const;
  std::string regionUrl(std::optional<std::string_view> region) const;
  // The user pool of "us-east-1", where every account lives.
  CognitoClient cognito() const;
  // A client of the region whose every request carries this one token.
  OrchestratorClient orchestrator(std::optional<std::string_view> region, std::string token) const;
  // A client of the default region that asks the session for a token before each request.
  OrchestratorClient orchestrator(std::shared_ptr<SignedInSession> session) const;
};

}  // namespace quarro::app
