// Remote push registration of this computer at the orchestrator. While someone is signed in the app asks the
// desktop's push service (platform/notify) for permission and a device token, and hands the token to the
// orchestrator; at sign-out the token is removed there again. Linux desktops have no push service, so the
// system's answers unavailable and nothing is registered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/TaskGroup.hpp"
#include "quarro/platform/notify/PushService.hpp"

#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClient.hpp"
#include "orchestrator/OrchestratorClients.hpp"

namespace quarro::app {

class PushNotifications final : public platform::notify::PushRegistrationDelegate {
 public:
  using TokenProvider = OrchestratorClient::TokenProvider;
  // The push service's last answer to the permission request.
  enum class Authorization { granted, denied, unavailable, failed };
  // What the orchestrator is told the token is for.
  static constexpr const char* platformName = "linux";

  struct Services {
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    // Registration and removal always go to its default region, whatever region the workspaces use.
    OrchestratorClients clients;
  };

  // `service` must outlive this object, which is its delegate from the first update on.
  PushNotifications(platform::notify::PushService& service, Services services);
  ~PushNotifications() override;
  PushNotifications(const PushNotifications&) = delete;
  PushNotifications& operator=(const PushNotifications&) = delete;

  // The app's one instance, on the main executor and the default region.
  static PushNotifications& shared();

  // Runs on every change of the signed-in state: keeps the provider and, when signed in, asks for
  // permission and, once granted, for a device token. Nothing is unregistered here.
  platform::dispatch::Async<void> update(bool signedIn, TokenProvider tokenProvider);
  // The push service's callbacks, on the main thread.
  void didRegister(std::vector<std::uint8_t> deviceToken) override;
  void didFailToRegister(const platform::notify::NotifyError& error) override;
  // At sign-out: removes the known token at the orchestrator with the ending session's token, without
  // waiting for the answer.
  void unregister(const std::string& accessToken);

  const std::optional<std::string>& deviceToken() const { return deviceToken_; }
  // The last answer of the push service; none before the first signed-in update.
  std::optional<Authorization> authorization() const { return authorization_; }

  // Two lowercase hexadecimal digits per byte, no separators.
  static std::string hex(std::span<const std::uint8_t> bytes);

 private:
  platform::dispatch::Async<void> registerWithOrchestrator();

  platform::notify::PushService& service_;
  OrchestratorClients clients_;
  std::optional<std::string> deviceToken_;
  TokenProvider tokenProvider_;
  std::optional<Authorization> authorization_;
  platform::dispatch::TaskGroup tasks_;
};

}  // namespace quarro::app
