/*
 * Turns a session that may be null into a callable that yields its access token, or nothing
 * without one; the callable shares ownership of the session.
 */
#include "orchestrator/SignedInSession.hpp"

namespace quarro::app {
namespace {

platform::dispatch::Async<std::optional<std::string>> noToken() {
  co_return std::nullopt;
}

}  // namespace

std::function<platform::dispatch::Async<std::optional<std::string>>()> accessTokenOf(
    std::shared_ptr<SignedInSession> session) {
  return [session = std::move(session)]() -> platform::dispatch::Async<std::optional<std::string>> {
    if (!session) return noToken();
    return session->validAccessToken();
  };
}

}  // namespace quarro::app
