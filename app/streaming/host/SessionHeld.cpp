// A stream-session claim refused because another device holds the session.
#include "streaming/host/SessionHeld.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

std::optional<SessionHeld> SessionHeld::refusal(int status, std::string_view body) {
  if (status != 409) return std::nullopt;
  SessionHeld held;
  json::Json j = json::parse(body);
  if (!j.is_discarded() && j.is_object()) {
    if (const json::Json* s = json::present(j, "active_session")) {
      if (auto d = json::decodeValue<ActiveSession>(*s)) held.session = std::move(*d);
    }
  }
  return held;
}

}  // namespace quarro::app
