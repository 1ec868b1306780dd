// The one way a model gets a client of the orchestrator: the HTTP session and the regions' base URLs, turned
// with the signed-in session (or a token) and a region into an `OrchestratorClient`. The app's own by
// default; tests point both at their fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

struct OrchestratorClients {
  UrlSession session = sharedUrlSession();
  // "eu-central-1" is the EU region, anything else (none included) the default one.
  std::function<std::string(std::optional<std::string_view> region)> baseUrl =
      [](std::optional<std::string_view> region) { return RegionRegistry::baseUrl(region); };

  // A client of the region that asks the signed-in session for a token before each request.
  OrchestratorClient client(std::shared_ptr<SignedInSession> signedIn,
                            std::optional<std::string_view> region = std::nullopt) const;
  // A client of the region that asks the provider for a token before each request.
  OrchestratorClient client(OrchestratorClient::TokenProvider accessToken,
                            std::optional<std::string_view> region = std::nullopt) const;
  // A client of the region whose every request carries this one token.
  OrchestratorClient client(std::string token, std::optional<std::string_view> region = std::nullopt) const;
};

}  // namespace quarro::app
