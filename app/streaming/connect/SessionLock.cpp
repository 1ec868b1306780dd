// The heartbeat loop and the release. Only a 409 (or a held-session refusal) ends the loop on its own;
// every other failure is tried again at the next beat.
#include "streaming/connect/SessionLock.hpp"
#include "streaming/host/SessionEndpoints.hpp"
#include "streaming/host/SessionHeld.hpp"

#include <chrono>

#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

// Tells a lost claim from a passing failure. A bad-status answer is judged by its code alone: 409
// gives true, 500 gives false, and the refusal is not looked at. An error of another kind counts
// only when it carries a SessionHeld refusal.
bool sessionTaken(const ClientError& error) {
  if (const auto* status = error.orchestrator<OrchestratorError::BadStatus>()) return status->status == 409;
  return error.refusal<SessionHeld>() != nullptr;
}

}  // namespace

// Shared between the lock and its running beat, so a beat suspended in a sleep or a request still
// has valid fields after the SessionLock is destroyed.
struct SessionLock::State {
  OrchestratorClient client;
  std::string workstationId;
  std::optional<std::string> machine;
  std::string deviceId;
  std::function<void()> onLost;
  platform::dispatch::Task task;
  std::uint64_t intervalSeconds;
  Services services;

  // The handler is moved out and the task cleared before the call, because the handler may itself
  // call stop() or destroy the lock. By then isBeating() is already false. After stop() the
  // handler is null and nothing is called.
  void handleLost() {
    auto handler = std::move(onLost);
    onLost = nullptr;
    task = {};
    if (handler) handler();
  }

  // Sleeps first: with an interval of 10 the first heartbeat goes out about 10 seconds after
  // start(). Each later wait begins once the previous answer is in.
  static Async<void> beat(std::shared_ptr<State> s) {
    for (;;) {
      const bool cancelledBefore =
          platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
      if (cancelledBefore) co_return;
      co_await s->services.clock->sleepFor(std::chrono::seconds{s->intervalSeconds});
      const bool cancelled = platform::dispatch::isCancelled(co_await platform::dispatch::cancellationState);
      // A cancel that came during the sleep ends the loop here, before a heartbeat is sent for a
      // claim being given back.
      if (cancelled) co_return;
      auto answer =
          co_await session_api::sessionHeartbeat(s->client, s->workstationId, s->deviceId, s->machine);
      if (!answer && sessionTaken(answer.error())) {
        s->handleLost();
        co_return;
      }
    }
  }
};

SessionLock::SessionLock(OrchestratorClient client, std::string workstationId,
                         std::optional<std::string> machine, std::string deviceId,
                         std::uint64_t intervalSeconds, Services services)
    : state_(std::make_shared<State>(State{std::move(client),
                                           std::move(workstationId),
                                           std::move(machine),
                                           std::move(deviceId),
                                           nullptr,
                                           {},
                                           intervalSeconds,
                                           services})) {}

SessionLock::~SessionLock() {
  state_->task.cancel();
  // The state can outlive the lock inside a suspended beat, so the handler is cleared to keep it
  // from reaching an owner that is gone.
  state_->onLost = nullptr;
}

void SessionLock::start(std::function<void()> onLost) {
  if (state_->task) return;
  state_->onLost = std::move(onLost);
  state_->task = platform::dispatch::spawn(state_->services.main->executor(), State::beat(state_));
}

platform::dispatch::Task SessionLock::stop() {
  state_->task.cancel();
  state_->task = {};
  state_->onLost = nullptr;
  // The closure copies the client and the identifiers instead of using the lock, so the release
  // can finish after the lock is destroyed.
  return platform::dispatch::spawn(state_->services.main->executor(),
                                   [client = state_->client, id = state_->workstationId,
                                    device = state_->deviceId, machine = state_->machine]() -> Async<void> {
                                     auto released =
                                         co_await session_api::releaseSession(client, id, device, machine);
                                     (void)released;  // a failed release is not the user's concern
                                   });
}

bool SessionLock::isBeating() const {
  return static_cast<bool>(state_->task);
}

}  // namespace quarro::app
