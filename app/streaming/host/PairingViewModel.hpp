// One streaming host for one connect attempt: reads its server information, pairs by PIN when the host
// does not know this computer yet (relaying the PIN to the orchestrator for a workspace), loads its
// applications, launches one and builds the stream's configuration with a fresh remote-input key. Every
// host request goes through a fresh host client. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/LoadState.hpp"
#include "models/PairingTarget.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "streaming/host/HostApp.hpp"
#include "streaming/host/HostSessionServices.hpp"
#include "streaming/host/LaunchResult.hpp"
#include "streaming/host/PairingManager.hpp"
#include "streaming/host/ServerInfo.hpp"
#include "streaming/media/SessionConfig.hpp"

namespace quarro::app {

class PairingViewModel : public platform::ui::ObservableObject {
 public:
  // The host's server information; a failure is the sentence the page shows.
  using ServerState = LoadState<ServerInfo>;
  // What a launch hands the stream: its configuration and the host's answer.
  struct Launched {
    SessionConfig config;
    LaunchResult result;
    bool operator==(const Launched&) const = default;
  };
  using LaunchState = LoadState<Launched>;

  static constexpr int defaultHttpPort = 47989;
  static constexpr int defaultHttpsPort = 47984;

  // `accessToken` is the signed-in session's provider; none when nobody is signed in.
  PairingViewModel(PairingTarget target, std::optional<OrchestratorClient::TokenProvider> accessToken,
                   HostSessionServices services = HostSessionServices::standard());
  ~PairingViewModel() override;

  platform::ui::Published<std::string> address;
  platform::ui::Published<std::string> httpPortText;
  platform::ui::Published<std::string> httpsPortText;
  platform::ui::Published<ServerState> serverState;
  platform::ui::Published<PairingPhase> phase;
  platform::ui::Published<std::string> pin;
  platform::ui::Published<std::vector<HostApp>> apps;
  platform::ui::Published<LaunchState> launchState;

  platform::dispatch::Async<void> fetchServerInfo();
  platform::dispatch::Async<void> startPairing();
  platform::dispatch::Async<void> launch(HostApp app);
  platform::dispatch::Async<void> cancelHostSession();

  // Loaded, and the host does not know this computer: it says so, or it refused TLS with the certificate
  // pinned for it (a host whose certificate changed is paired again rather than left unreachable).
  bool needsPairing() const;

  int httpPort() const;
  int httpsPort() const;

 private:
  std::shared_ptr<HostHTTPClient> makeClient() const;
  platform::dispatch::Async<void> loadApps(std::shared_ptr<HostHTTPClient> client);
  void relayPinIfNeeded();

  HostSessionServices env_;
  std::shared_ptr<PairingManager> manager_;
  int width_;
  int height_;
  int bitrateKbps_;
  std::optional<std::string> workstationId_;
  std::optional<std::string> region_;
  std::optional<std::string> machine_;
  std::optional<OrchestratorClient::TokenProvider> accessToken_;
  bool didRelayPin_ = false;
  bool pinnedHostRefused_ = false;
  platform::dispatch::Task mirror_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
