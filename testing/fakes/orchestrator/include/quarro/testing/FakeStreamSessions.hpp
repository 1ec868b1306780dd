// The orchestrator's stream-session routes on a fake orchestrator: claims of a workspace's or a machine's
// session by device (409 with the holder while another device holds it), heartbeats, releases, and the PIN
// relay of pairing, which it hands to a callback as a user would type the PIN into the host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

class FakeStreamSessions {
 public:
  // Installs the routes; they keep the state they need, so the orchestrator may outlive this object.
  explicit FakeStreamSessions(FakeOrchestrator& orchestrator);

  // The claim's answer carries this "stream_profile" JSON object; none by default.
  void setStreamProfile(std::optional<std::string> json);
  // Session paths are the client's: "/v1/workstations/ID/session" or
  // "/v1/workspaces/ID/machines/NAME/session".
  void holdBy(const std::string& sessionPath, const std::string& deviceId);
  std::optional<std::string> holder(const std::string& sessionPath) const;
  // Claims answer with this status instead (0 for the normal behaviour).
  void failClaims(int status);
  // Relays answer with this status instead (0 for 200).
  void failPairs(int status);
  // Called with the workspace id and the JSON body of each PIN relay.
  void onPair(std::function<void(const std::string& workstationId, const std::string& body)> relay);

  // Called on the server's thread with each event as it is recorded, with the fake's lock held: it must not
  // call back into this object.
  void onEvent(std::function<void(const std::string& event)> observer);

  // What happened, in order: "claim PATH DEVICE", "heartbeat PATH DEVICE", "release PATH DEVICE",
  // "pair ID BODY".
  std::vector<std::string> events() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarro::testing
