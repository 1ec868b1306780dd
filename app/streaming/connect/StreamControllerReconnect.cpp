// Reconnection after an established connection drops: failed stages and terminations of such a run are
// retried up to five times (1, 2, 4, 8 and 15 seconds apart), asking the workspace first when the connect
// flow installed `refreshTarget`; a workspace that is moving is waited for without using up attempts, for
// at most 240 seconds. A run that never connected is not retried.
#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "streaming/connect/StreamController.hpp"

namespace quarro::app {

using platform::dispatch::Async;

bool StreamController::reconnectionAllowed() const {
  return !manualStop_ &&
         (previousStableStatus_ == Status::connected() || status.get().is<Status::Reconnecting>()) &&
         lastConfig_.has_value();
}

void StreamController::onStageFailed(const std::string& stage, int code) {
  append("✗ " + stage + " (code " + std::to_string(code) + ")");
  if (reconnectionAllowed()) {
    scheduleReconnect(stage + " failed (" + std::to_string(code) + ")");
    return;
  }
  setStatus(Status::failed(stage, code));
}

void StreamController::onConnectionTerminated(int code) {
  append("■ Connection terminated (code " + std::to_string(code) + ")");
  // A failed stage stays the reported cause.
  if (status.get().is<Status::Failed>()) return;
  if (reconnectionAllowed()) {
    scheduleReconnect("connection terminated (" + std::to_string(code) + ")");
    return;
  }
  setStatus(Status::terminated(code));
}

void StreamController::onStatusUpdate(int value) {
  append("Status update: " + std::to_string(value));
  stats_->update([&](auto& c) { c.connectionStatus = value; });
}

void StreamController::scheduleReconnect(const std::string& reason) {
  if (manualStop_ || !lastConfig_ || reconnectTask_) return;
  if (reconnectAttempt_ >= reconnectMaxAttempts) {
    append("✗ Reconnect failed after " + std::to_string(reconnectMaxAttempts) + " attempts");
    setStatus(Status::terminated(-1));
    return;
  }
  const int attempt = ++reconnectAttempt_;
  const double delay = std::min(reconnectBaseDelay * std::pow(2.0, attempt - 1), reconnectMaxDelay);
  setStatus(Status::reconnecting(attempt));
  append(fmt::format("⟳ Reconnecting (attempt {}/{}, in {:.0f}s) — {}", attempt, reconnectMaxAttempts, delay,
                     reason));
  teardownSession();

  const auto wait =
      std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(delay));
  reconnectTask_ = platform::dispatch::spawn(
      env_.main->executor(), life_,
      [this, config = *lastConfig_, wait, run = run_, &clock = *env_.clock]() -> Async<void> {
        co_await clock.sleepFor(wait);
        // A start() or stop() since this was scheduled makes it stale.
        if (manualStop_ || run_ != run) co_return;
        reconnectTask_ = {};
        if (!refreshTarget) {
          launch(config);
          co_return;
        }
        auto refresh = refreshTarget;
        ReconnectTarget target = co_await refresh();
        if (manualStop_ || run_ != run) co_return;
        StreamController& c = *this;
        if (auto* ready = std::get_if<ReconnectTarget::Ready>(&target.value)) {
          c.movingSince_.reset();
          c.lastConfig_ = ready->config;
          c.launch(ready->config);
        } else if (std::holds_alternative<ReconnectTarget::Moving>(target.value)) {
          const auto now = clock.now();
          if (!c.movingSince_) c.movingSince_ = now;
          if (std::chrono::duration<double>(now - *c.movingSince_).count() < movingWaitLimit) {
            // Waiting for a move uses up no attempt: ask again after the same delay.
            --c.reconnectAttempt_;
            c.scheduleReconnect("moving to another machine");
          } else {
            c.append("✗ The workspace did not come back");
            c.setStatus(Status::terminated(-1));
          }
        } else {
          c.movingSince_.reset();
          c.append("✗ The workspace is no longer running");
          c.setStatus(Status::terminated(-1));
        }
      });
}

}  // namespace quarro::app
