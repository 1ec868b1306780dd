/*
 * Builds clients from the shared session, the region's base URL and some source of tokens. The
 * overloads differ only in that source, which each reduces to a provider the client awaits per
 * request.
 */
#include "orchestrator/OrchestratorClients.hpp"

#include <utility>

namespace quarro::app {
namespace {

// A plain function, so the token is a parameter kept in the coroutine's frame and does not depend
// on the closure that called it.
platform::dispatch::Async<std::optional<std::string>> give(std::optional<std::string> token) {
  co_return token;
}

}  // namespace

OrchestratorClient OrchestratorClients::client(std::shared_ptr<SignedInSession> signedIn,
                                               std::optional<std::string_view> region) const {
  return OrchestratorClient(baseUrl(region), accessTokenOf(std::move(signedIn)), session);
}

OrchestratorClient OrchestratorClients::client(OrchestratorClient::TokenProvider accessToken,
                                               std::optional<std::string_view> region) const {
  return OrchestratorClient(baseUrl(region), std::move(accessToken), session);
}

OrchestratorClient OrchestratorClients::client(std::string token,
                                               std::optional<std::string_view> region) const {
  return OrchestratorClient(
      baseUrl(region), [token = std::move(token)] { return give(token); }, session);
}

}  // namespace quarro::app
