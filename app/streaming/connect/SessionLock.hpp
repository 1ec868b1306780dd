// Holds the claimed stream session of one workspace or machine with a heartbeat every 10 seconds, notices
// when the orchestrator gives it to another device, and gives it back when the stream ends. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app {

class SessionLock {
 public:
  struct Services {
    // Heartbeats run on `main`, timed by `clock`.
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
  };

  // The device id is the one the session was claimed with; a beat every `intervalSeconds`.
  SessionLock(OrchestratorClient client, std::string workstationId, std::optional<std::string> machine,
              std::string deviceId, std::uint64_t intervalSeconds, Services services);
  // Ends the heartbeat; the claim is released only by stop().
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // Starts the heartbeat; `onLost` runs once if the orchestrator answers that the session is held elsewhere.
  // Does nothing while a heartbeat already runs.
  void start(std::function<void()> onLost);
  // Ends the heartbeat, forgets `onLost` and releases the claim in the background (its outcome is ignored).
  // The release's task is handed back so a new claim can wait for it: a release that arrived after the
  // next claim would give that claim away.
  platform::dispatch::Task stop();
  bool isBeating() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::app
