// Turns a press of connect (a workspace, a machine or a bare host address) into a running stream shown in
// the stream window: claims the stream session so no other device streams the same workspace or machine,
// holds the claim with a session lock, takes the host through server information, pairing and the launch of
// its desktop, starts the stream and waits for it to connect. While the stream runs it answers reconnect
// questions from the orchestrator's current view, and it records the stream's start and end. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "auth/Analytics.hpp"
#include "auth/AuthSession.hpp"
#include "models/PairingTarget.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "streaming/connect/ReconnectTarget.hpp"
#include "streaming/connect/SessionLock.hpp"
#include "streaming/connect/StreamController.hpp"
#include "streaming/host/HostSessionServices.hpp"
#include "streaming/host/PairingViewModel.hpp"

namespace quarro::app {

// What the coordinator stands on besides a host session's world: the stream controller's, this device's
// identifier for claims, and the usage analytics that count streams (a test that counts none leaves it out).
struct ConnectServices {
  HostSessionServices host;
  StreamServices stream;
  std::function<std::string()> deviceId;
  std::optional<ServiceRef<Analytics>> analytics;

  // The standard host and stream services, DeviceID::current and Analytics::shared.
  static ConnectServices standard();
};

class ConnectCoordinator : public platform::ui::ObservableObject {
 public:
  using TokenProvider = OrchestratorClient::TokenProvider;

  static constexpr int connectChecks = 300;  // 30 seconds of 100 ms checks
  static constexpr std::uint64_t heartbeatSeconds = 10;
  static constexpr int defaultHttpPort = 47989;
  static constexpr int defaultHttpsPort = 47984;

  explicit ConnectCoordinator(ConnectServices services);
  ~ConnectCoordinator() override;
  ConnectCoordinator(const ConnectCoordinator&) = delete;
  ConnectCoordinator& operator=(const ConnectCoordinator&) = delete;

  platform::ui::Published<std::optional<std::string>> connectingId;
  platform::ui::Published<bool> presenting;
  platform::ui::Published<std::optional<std::string>> error;

  // Runs one connect to its end; the outcome is in `presenting` and `error`. One at a time: a connect
  // asked for while another runs is dropped. The coordinator must outlive the returned task.
  platform::dispatch::Async<void> connect(PairingTarget target, TokenProvider accessToken);
  // The same with the signed-in session's tokens; `auth` must outlive the stream.
  platform::dispatch::Async<void> connect(PairingTarget target, AuthSession& auth);
  // Ends the current stream at once: the window closes, the claim is released and the host is told to
  // end its session (the next connect waits for that).
  void disconnect(Analytics::StreamEnd reason);

  StreamController& stream() { return *stream_; }
  const std::shared_ptr<PairingViewModel>& pairing() const { return pairing_; }
  bool holdsClaim() const { return sessionLock_ != nullptr; }
  // The give-back of the last claim while it is on its way (quitting waits for it).
  const platform::dispatch::Task& pendingRelease() const { return pendingRelease_; }

 private:
  platform::dispatch::Async<void> fail(std::string sentence, bool cancelOnHost);
  platform::dispatch::Async<ReconnectTarget> reconnectTarget(std::string workstationId,
                                                             std::optional<std::string> region,
                                                             std::optional<std::string> machine,
                                                             TokenProvider accessToken,
                                                             PairingTarget granted);
  platform::dispatch::Async<ReconnectTarget> relaunch(PairingTarget target, TokenProvider accessToken);
  platform::dispatch::Async<bool> waitForConnected(int checks);
  void stopLock();
  void cancelOnHost();
  void endUsage(Analytics::StreamEnd reason);
  static std::optional<HostApp> chooseApp(const std::vector<HostApp>& apps);

  ConnectServices env_;
  std::unique_ptr<StreamController> stream_;
  std::shared_ptr<PairingViewModel> pairing_;
  platform::dispatch::Task pendingCancel_;
  platform::dispatch::Task pendingRelease_;
  std::unique_ptr<SessionLock> sessionLock_;
  std::optional<Analytics::StreamHandle> analyticsStream_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
