// What an orchestrator operation can fail with: the client's own error, or the transport's,
// the JSON reader's or writer's error passed on unchanged.
#pragma once

#include <variant>

#include "quarro/platform/net/Http.hpp"

#include "models/DecodeError.hpp"
#include "orchestrator/OrchestratorError.hpp"

namespace quarro::app {

struct ClientError {
  std::variant<OrchestratorError, platform::net::NetError, DecodeError, EncodeError> value;

  ClientError(OrchestratorError e) : value(std::move(e)) {}
  ClientError(platform::net::NetError e) : value(std::move(e)) {}
  ClientError(DecodeError e) : value(std::move(e)) {}
  ClientError(EncodeError e) : value(std::move(e)) {}

  template <class E>
  const E* as() const noexcept {
    return std::get_if<E>(&value);
  }
  // The orchestrator case C, if this is one.
  template <class C>
  const C* orchestrator() const noexcept {
    auto* e = as<OrchestratorError>();
    return e ? e->as<C>() : nullptr;
  }
  // The refusal record R a feature read, if this is one.
  template <class R>
  const R* refusal() const noexcept {
    auto* e = as<OrchestratorError>();
    return e ? e->refusal<R>() : nullptr;
  }
  // True only for a cancelled request, so a page can end a cancelled load quietly.
  bool isCancellation() const noexcept {
    auto* net = as<platform::net::NetError>();
    return net && net->code == platform::net::NetErrorCode::cancelled;
  }
};

}  // namespace quarro::app
