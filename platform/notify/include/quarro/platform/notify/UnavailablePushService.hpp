// The push service of a system that has none: permission is never granted (the request fails as
// unavailable), and a registration registers nothing and reports unavailable to the delegate.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/notify/PushService.hpp"

namespace quarro::platform::notify {

class UnavailablePushService final : public PushService {
 public:
  // Delegate callbacks are posted to `mainExecutor`.
  explicit UnavailablePushService(boost::asio::any_io_executor mainExecutor);
  ~UnavailablePushService() override;

  dispatch::Async<std::expected<bool, NotifyError>> requestAuthorization(
      AuthorizationOptions options) override;
  void registerForRemoteNotifications() override;
  void setDelegate(PushRegistrationDelegate* delegate) override;

  static NotifyError unavailable();

 private:
  boost::asio::any_io_executor mainExecutor_;
  // Shared with posted callbacks, so that a service gone before they run calls nobody.
  std::shared_ptr<PushRegistrationDelegate*> delegate_;
};

}  // namespace quarro::platform::notify
