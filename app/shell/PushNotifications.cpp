#include "shell/PushNotifications.hpp"

#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/foundation/Hex.hpp>
#include <quarro/platform/log/Logger.hpp>

#include "orchestrator/AccountEndpoints.hpp"
#include "orchestrator/RegionRegistry.hpp"

namespace quarro::app {

namespace dispatch = platform::dispatch;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger log("app.quarro.shell", "push");
  return log;
}

class UnavailablePushService final : public PushService {
 public:
  dispatch::Async<Authorization> requestAuthorization() override { co_return Authorization::unavailable; }
  void registerForRemoteNotifications() override {}
  std::string platformName() const override { return "linux"; }
};

}  // namespace

PushService& systemPushService() {
  static UnavailablePushService service;
  return service;
}

PushNotifications::PushNotifications(PushService& service, std::string baseUrl,
                                     boost::asio::any_io_executor main, UrlSession session)
    : service_(service),
      baseUrl_(std::move(baseUrl)),
      session_(std::move(session)),
      tasks_(std::move(main)) {}

PushNotifications& PushNotifications::shared() {
  static PushNotifications instance(systemPushService(), RegionRegistry::baseUrl(std::nullopt),
                                    dispatch::MainExecutor::shared().executor());
  return instance;
}

std::string PushNotifications::hex(std::span<const std::uint8_t> bytes) {
  return platform::foundation::hexEncode(bytes);
}

dispatch::Async<void> PushNotifications::update(bool signedIn, TokenProvider tokenProvider) {
  tokenProvider_ = std::move(tokenProvider);
  if (!signedIn) co_return;
  auto answer = co_await service_.requestAuthorization();
  if (answer != authorization_ && answer == PushService::Authorization::unavailable)
    logger().info("push notifications are not available on this desktop; nothing is registered");
  authorization_ = answer;
  if (answer != PushService::Authorization::granted) co_return;
  service_.registerForRemoteNotifications();
}

void PushNotifications::didRegister(std::span<const std::uint8_t> deviceToken) {
  deviceToken_ = hex(deviceToken);
  tasks_.spawn([this]() -> dispatch::Async<void> { co_await registerWithOrchestrator(); });
}

void PushNotifications::didFailToRegister(const std::string& description) {
  logger().notice("[push] remote registration failed: {}", description);
}

dispatch::Async<void> PushNotifications::registerWithOrchestrator() {
  if (!deviceToken_ || !tokenProvider_) co_return;
  OrchestratorClient client(baseUrl_, tokenProvider_, session_);
  // Failures are not retried: the next registration sends the token again.
  (void)co_await client.registerDevice(service_.platformName(), *deviceToken_);
}

void PushNotifications::unregister(const std::string& accessToken) {
  if (!deviceToken_) return;
  tasks_.spawn(OrchestratorClient::unregisterDevice(session_, baseUrl_, accessToken, *deviceToken_));
}

}  // namespace quarro::app
