#include "account/AccountServices.hpp"

#include <utility>

#include "orchestrator/RegionRegistry.hpp"

namespace quarro::app {
namespace {

platform::dispatch::Async<std::optional<std::string>> give(std::optional<std::string> token) {
  co_return token;
}

}  // namespace

UrlSession AccountServices::urlSession() const {
  return session;
}

std::string AccountServices::regionUrl(std::optional<std::string_view> region) const {
  return baseUrl(region);
}

CognitoClient AccountServices::cognito() const {
  return CognitoClient("us-east-1", urlSession(), userPoolEndpoint);
}

OrchestratorClient AccountServices::orchestrator(std::optional<std::string_view> region,
                                                 std::string token) const {
  return OrchestratorClient(
      regionUrl(region), [token = std::move(token)] { return give(token); }, urlSession());
}

OrchestratorClient AccountServices::orchestrator(std::shared_ptr<SignedInSession> session) const {
  return OrchestratorClient(
      regionUrl(std::nullopt), [session = std::move(session)] { return session->validAccessToken(); },
      urlSession());
}

}  // namespace quarro::app
