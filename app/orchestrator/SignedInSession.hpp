// What the organization features need of the signed-in session: a valid access token when asked.
// The sign-in subsystem's session provides it; tests pass a stand-in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"

namespace quarro::app {

class SignedInSession {
 public:
  virtual ~SignedInSession() = default;
  // Refreshes the token first when it is about to expire; nothing when nobody is signed in.
  virtual platform::dispatch::Async<std::optional<std::string>> validAccessToken() = 0;
};

// The access token a request asks for: the session's, or nothing once there is no session.
std::function<platform::dispatch::Async<std::optional<std::string>>()> accessTokenOf(
    std::shared_ptr<SignedInSession> session);

}  // namespace quarro::app
