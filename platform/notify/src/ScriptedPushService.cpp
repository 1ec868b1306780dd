// The scripted service answers at once and records every request.
#include "quarro/platform/notify/ScriptedPushService.hpp"

namespace quarro::platform::notify {

dispatch::Async<std::expected<bool, NotifyError>> ScriptedPushService::requestAuthorization(
    AuthorizationOptions options) {
  authorizationRequests_.push_back(options);
  co_return authorizationAnswer;
}

void ScriptedPushService::deliverToken(std::vector<std::uint8_t> token) {
  if (delegate_) delegate_->didRegister(std::move(token));
}

void ScriptedPushService::deliverFailure(NotifyError error) {
  if (delegate_) delegate_->didFailToRegister(error);
}

}  // namespace quarro::platform::notify
