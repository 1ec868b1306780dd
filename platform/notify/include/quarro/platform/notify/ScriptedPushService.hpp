// Test double of the push service: answers permission requests as scripted, counts registrations and lets
// the test hand a device token or a failure to the delegate.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "quarro/platform/notify/PushService.hpp"

namespace quarro::platform::notify {

class ScriptedPushService final : public PushService {
 public:
  // The answer of every permission request until changed.
  std::expected<bool, NotifyError> authorizationAnswer = true;

  dispatch::Async<std::expected<bool, NotifyError>> requestAuthorization(
      AuthorizationOptions options) override;
  void registerForRemoteNotifications() override { ++registrationRequests_; }
  void setDelegate(PushRegistrationDelegate* delegate) override { delegate_ = delegate; }

  // What the app asked for.
  const std::vector<AuthorizationOptions>& authorizationRequests() const { return authorizationRequests_; }
  int registrationRequests() const { return registrationRequests_; }

  // Play the system's answers to a registration; nothing happens without a delegate.
  void deliverToken(std::vector<std::uint8_t> token);
  void deliverFailure(NotifyError error);

 private:
  std::vector<AuthorizationOptions> authorizationRequests_;
  int registrationRequests_ = 0;
  PushRegistrationDelegate* delegate_ = nullptr;
};

}  // namespace quarro::platform::notify
