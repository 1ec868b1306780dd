// A stream-session claim refused because another device holds the session.
#pragma once

#include <optional>
#include <string_view>

#include "models/ActiveSession.hpp"

namespace quarro::app {

struct SessionHeld {
  std::optional<ActiveSession> session;  // the holder, when the answer names one readably

  // Any 409; its body's "active_session" is read when it can be.
  static std::optional<SessionHeld> refusal(int status, std::string_view body);
};

}  // namespace quarro::app
