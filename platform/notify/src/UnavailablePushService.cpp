// No push service: nothing is asked of anyone and nothing is registered.
#include "quarro/platform/notify/UnavailablePushService.hpp"

#include <boost/asio/post.hpp>

namespace quarro::platform::notify {

// Answers permission requests with an error and registrations with a failure posted to the main
// executor. The delegate pointer sits in a heap cell shared with the posted callbacks, so a write
// by setDelegate() or the destructor also reaches callbacks already queued.
UnavailablePushService::UnavailablePushService(boost::asio::any_io_executor mainExecutor)
    : mainExecutor_(std::move(mainExecutor)),
      delegate_(std::make_shared<PushRegistrationDelegate*>(nullptr)) {}

UnavailablePushService::~UnavailablePushService() {
  *delegate_ = nullptr;
}

NotifyError UnavailablePushService::unavailable() {
  return {NotifyErrorCode::unavailable, "Push notifications are not available on this system."};
}

dispatch::Async<std::expected<bool, NotifyError>> UnavailablePushService::requestAuthorization(
    AuthorizationOptions) {
  co_return std::unexpected(unavailable());
}

void UnavailablePushService::registerForRemoteNotifications() {
  // Captures the cell and not `this`, which may be gone by then. The delegate is read when the
  // callback runs, so one set after this call still gets the answer.
  boost::asio::post(mainExecutor_, [delegate = delegate_] {
    if (*delegate) (*delegate)->didFailToRegister(unavailable());
  });
}

void UnavailablePushService::setDelegate(PushRegistrationDelegate* delegate) {
  *delegate_ = delegate;
}

}  // namespace quarro::platform::notify
