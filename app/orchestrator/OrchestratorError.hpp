// The orchestrator client's one error type; the cases keep their order, and the screens word them.
#pragma once

#include <any>
#include <string>
#include <variant>

namespace quarro::app {

struct OrchestratorError {
  // An HTTP status; -1 when the answer was not HTTP or no request URL could be formed.
  struct BadStatus {
    int status;
  };
  // The server's own message.
  struct Rejected {
    std::string message;
  };
  // A refusal its feature read into a record of its own (a spend cap, a held session, ...); the
  // transport carries it without knowing its type.
  struct Refused {
    std::any record;
  };
  // No token, or status 401.
  struct Unauthorized {};

  using Case = std::variant<BadStatus, Rejected, Refused, Unauthorized>;
  Case value;

  static OrchestratorError badStatus(int status) { return {BadStatus{status}}; }
  static OrchestratorError unauthorized() { return {Unauthorized{}}; }
  static OrchestratorError rejected(std::string message) { return {Rejected{std::move(message)}}; }
  template <class R>
  static OrchestratorError refused(R record) {
    return {Refused{std::move(record)}};
  }

  template <class C>
  const C* as() const noexcept {
    return std::get_if<C>(&value);
  }
  // The refusal record R, if this is one.
  template <class R>
  const R* refusal() const noexcept {
    auto* r = as<Refused>();
    return r ? std::any_cast<R>(&r->record) : nullptr;
  }
};

}  // namespace quarro::app
