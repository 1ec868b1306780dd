// The system's push-notification service as the app sees it: permission to notify, then a device token
// that arrives later through a delegate. `UnavailablePushService` is the one for Linux; tests script
// `ScriptedPushService`.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/notify/NotifyError.hpp"

namespace quarro::platform::notify {

// What the app would like to do with a notification.
struct AuthorizationOptions {
  bool alert = true;
  bool sound = true;
  bool badge = true;

  bool operator==(const AuthorizationOptions&) const = default;
};

// Receives the outcome of registerForRemoteNotifications() on the main thread.
class PushRegistrationDelegate {
 public:
  virtual ~PushRegistrationDelegate() = default;
  virtual void didRegister(std::vector<std::uint8_t> deviceToken) = 0;
  virtual void didFailToRegister(const NotifyError& error) = 0;
};

class PushService {
 public:
  virtual ~PushService() = default;

  // Asks the user for permission; true when granted, false when refused.
  virtual dispatch::Async<std::expected<bool, NotifyError>> requestAuthorization(
      AuthorizationOptions options) = 0;
  // Asks for a device token; the answer comes through the delegate, never from inside this call.
  virtual void registerForRemoteNotifications() = 0;
  // Not owned; nullptr stops the callbacks.
  virtual void setDelegate(PushRegistrationDelegate* delegate) = 0;
};

}  // namespace quarro::platform::notify
