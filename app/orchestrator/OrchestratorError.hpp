// The orchestrator client's one error type; the cases keep their order, and the screens word them.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "models/ActiveSession.hpp"
#include "models/MachineLimit.hpp"
#include "models/SpendCapRefusal.hpp"
#include "models/WorkspacePayment.hpp"

namespace quarro::app {

struct OrchestratorError {
  // An HTTP status; -1 when the answer was not HTTP or no request URL could be formed.
  struct BadStatus {
    int status;
  };
  // The stream session is held by another device.
  struct SessionHeld {
    std::optional<ActiveSession> session;
  };
  // The server's own message.
  struct Rejected {
    std::string message;
  };
  struct Capped {
    SpendCapRefusal kind;
    std::string message;
  };
  struct WorkspaceUnpaid {
    WorkspacePayment::Refusal refusal;
  };
  struct MachineLimitReached {
    MachineLimit::Refusal refusal;
  };
  // No token, or status 401.
  struct Unauthorized {};

  using Case = std::variant<BadStatus, SessionHeld, Rejected, Capped, WorkspaceUnpaid, MachineLimitReached,
                            Unauthorized>;
  Case value;

  static OrchestratorError badStatus(int status) { return {BadStatus{status}}; }
  static OrchestratorError unauthorized() { return {Unauthorized{}}; }
  static OrchestratorError rejected(std::string message) { return {Rejected{std::move(message)}}; }

  template <class C>
  const C* as() const noexcept {
    return std::get_if<C>(&value);
  }
};

}  // namespace quarro::app
