// Remote push registration of this computer at the orchestrator. While someone is signed in the app asks the
// desktop's push service for permission and a device token, and hands the token to the orchestrator; at
// sign-out the token is removed there again. Linux desktops have no push service, so the stand-in answers
// unavailable and nothing is registered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <quarro/platform/dispatch/Async.hpp>
#include <quarro/platform/dispatch/TaskGroup.hpp>

#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app {

// The desktop's remote-notification service.
class PushService {
 public:
  enum class Authorization { granted, denied, unavailable };

  virtual ~PushService() = default;
  // Permission for alerts, sounds and badges.
  virtual platform::dispatch::Async<Authorization> requestAuthorization() = 0;
  // Asks for a device token; it arrives later through PushNotifications::didRegister (or didFailToRegister).
  virtual void registerForRemoteNotifications() = 0;
  // What the orchestrator is told the token is for.
  virtual std::string platformName() const = 0;
};

// This computer's push service: none, so authorization is always unavailable.
PushService& systemPushService();

class PushNotifications {
 public:
  using TokenProvider = OrchestratorClient::TokenProvider;

  // Registration and removal always go to `baseUrl`, the default region, whatever region the workspaces use.
  PushNotifications(PushService& service, std::string baseUrl, boost::asio::any_io_executor main,
                    UrlSession session = sharedUrlSession());
  PushNotifications(const PushNotifications&) = delete;
  PushNotifications& operator=(const PushNotifications&) = delete;

  // The app's one instance, on the main executor and the default region.
  static PushNotifications& shared();

  // Runs on every change of the signed-in state: keeps the provider and, when signed in, asks for
  // permission and, once granted, for a device token. Nothing is unregistered here.
  platform::dispatch::Async<void> update(bool signedIn, TokenProvider tokenProvider);
  // The push service's callbacks, on the main thread.
  void didRegister(std::span<const std::uint8_t> deviceToken);
  void didFailToRegister(const std::string& description);
  // At sign-out: removes the known token at the orchestrator with the ending session's token, without
  // waiting for the answer.
  void unregister(const std::string& accessToken);

  const std::optional<std::string>& deviceToken() const { return deviceToken_; }
  // The last answer of the push service; none before the first signed-in update.
  std::optional<PushService::Authorization> authorization() const { return authorization_; }

  // Two lowercase hexadecimal digits per byte, no separators.
  static std::string hex(std::span<const std::uint8_t> bytes);

 private:
  platform::dispatch::Async<void> registerWithOrchestrator();

  PushService& service_;
  std::string baseUrl_;
  UrlSession session_;
  std::optional<std::string> deviceToken_;
  TokenProvider tokenProvider_;
  std::optional<PushService::Authorization> authorization_;
  platform::dispatch::TaskGroup tasks_;
};

}  // namespace quarro::app
