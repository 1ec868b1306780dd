/*
 * Carries a device token from the push service to the orchestrator. A signed-in update() asks for
 * permission and, once granted, for a token; the service answers through didRegister(), which
 * stores the token as hex and spawns its registration. unregister() reads the stored token again
 * at sign-out.
 */
#include "shell/PushNotifications.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/platform/notify/UnavailablePushService.hpp"

#include "shell/PushEndpoints.hpp"

namespace quarro::app {

namespace dispatch = platform::dispatch;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger log("app.quarro.shell", "push");
  return log;
}

}  // namespace

PushNotifications::PushNotifications(platform::notify::PushService& service, Services services)
    : service_(service), clients_(std::move(services.clients)), tasks_(services.main->executor()) {}

PushNotifications::~PushNotifications() {
  // The service outlives this object, so it must not keep a delegate that is gone.
  service_.setDelegate(nullptr);
}

PushNotifications& PushNotifications::shared() {
  // The service is made first, so it outlives the instance that is its delegate.
  static platform::notify::UnavailablePushService service(dispatch::MainExecutor::shared().executor());
  static PushNotifications instance(service, Services{});
  return instance;
}

std::string PushNotifications::hex(std::span<const std::uint8_t> bytes) {
  return platform::foundation::hexEncode(bytes);
}

dispatch::Async<void> PushNotifications::update(bool signedIn, TokenProvider tokenProvider) {
  tokenProvider_ = std::move(tokenProvider);
  // Set before the token is asked for, so that didRegister() has somewhere to arrive.
  service_.setDelegate(this);
  if (!signedIn) co_return;
  auto answer = co_await service_.requestAuthorization({.alert = true, .sound = true, .badge = true});
  Authorization now = answer ? (*answer ? Authorization::granted : Authorization::denied)
                      : answer.error().code == platform::notify::NotifyErrorCode::unavailable
                          ? Authorization::unavailable
                          : Authorization::failed;
  // authorization_ still holds the previous answer here, so the line is logged when the answer
  // becomes unavailable and not again at each later update.
  if (now != authorization_ && now == Authorization::unavailable)
    logger().info("push notifications are not available on this desktop; nothing is registered");
  authorization_ = now;
  if (now != Authorization::granted) co_return;
  service_.registerForRemoteNotifications();
}

void PushNotifications::didRegister(std::vector<std::uint8_t> deviceToken) {
  deviceToken_ = hex(deviceToken);
  // The task works through `this`; tasks_ is the last member and so is destroyed before the
  // members the task reads.
  tasks_.spawn([this]() -> dispatch::Async<void> { co_await registerWithOrchestrator(); });
}

void PushNotifications::didFailToRegister(const platform::notify::NotifyError& error) {
  logger().notice("[push] remote registration failed: {}", error.message);
}

dispatch::Async<void> PushNotifications::registerWithOrchestrator() {
  // An empty provider is possible too, since update() stores whatever it is given.
  if (!deviceToken_ || !tokenProvider_) co_return;
  auto client = clients_.client(tokenProvider_);
  // Failures are not retried: the next registration sends the token again.
  (void)co_await push_api::registerDevice(client, platformName, *deviceToken_);
}

void PushNotifications::unregister(const std::string& accessToken) {
  if (!deviceToken_) return;
  // The client is built from the token passed in, not from tokenProvider_, which the next update()
  // replaces.
  tasks_.spawn(push_api::unregisterDevice(clients_.client(accessToken), *deviceToken_));
}

}  // namespace quarro::app
