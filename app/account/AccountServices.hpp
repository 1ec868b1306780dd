// Where the account models' requests go: the HTTP session, the orchestrator region table and the user
// pool's endpoint. The app leaves every member empty and gets the standard ones; tests point them at fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/CognitoClient.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/UrlSession.hpp"
#include "orgs/SignedInSession.hpp"

namespace quarro::app {

struct AccountServices {
  UrlSession session;                                                          // the shared one when empty
  std::function<std::string(std::optional<std::string_view> region)> baseUrl;  // RegionRegistry when empty
  std::string userPoolEndpoint;  // CognitoClient's setting when empty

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
