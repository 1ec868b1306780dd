// The Linux push service grants nothing and registers nothing; the scripted one plays the system's part.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/notify/ScriptedPushService.hpp"
#include "quarro/platform/notify/UnavailablePushService.hpp"

namespace quarro::platform::notify {
namespace {

using dispatch::Async;
using dispatch::MainExecutor;

// Exercises both push services through the PushService interface. The delegate here stores what it
// is told, and askPermission() drives the coroutine request by polling a main executor that
// belongs to the test, so everything runs on the test's own thread and queued callbacks run just
// when the test polls.
class RecordingDelegate : public PushRegistrationDelegate {
 public:
  void didRegister(std::vector<std::uint8_t> token) override { tokens.push_back(std::move(token)); }
  void didFailToRegister(const NotifyError& error) override { failures.push_back(error); }
  std::vector<std::vector<std::uint8_t>> tokens;
  std::vector<NotifyError> failures;
};

// Runs the permission request to its end on a main executor of the test's own.
std::expected<bool, NotifyError> askPermission(MainExecutor& main, PushService& service) {
  // The outer optional tells "no answer yet" from an answer that is itself an error.
  std::optional<std::expected<bool, NotifyError>> answer;
  dispatch::spawn(main.executor(), [&]() -> Async<void> {
    answer = co_await service.requestAuthorization(AuthorizationOptions{});
  });
  // A poll() that returns 0 also ends the loop, so a request that stalls yields the fallback error
  // below instead of hanging the test.
  while (!answer && main.poll() > 0) {
  }
  return answer.value_or(std::unexpected(NotifyError{NotifyErrorCode::failed, "the request never ended"}));
}

TEST(PushService, LinuxReportsUnavailableAndRegistersNothing) {
  MainExecutor main;
  RecordingDelegate delegate;
  {
    UnavailablePushService service(main.executor());
    service.setDelegate(&delegate);

    auto permission = askPermission(main, service);
    // The truth value of an expected is has_value(), so this demands an error; a refusal by the
    // user would be a value of false and fail here.
    ASSERT_FALSE(permission);
    EXPECT_EQ(permission.error().code, NotifyErrorCode::unavailable);
    EXPECT_FALSE(permission.error().message.empty());

    service.registerForRemoteNotifications();
    EXPECT_TRUE(delegate.failures.empty()) << "the answer never comes from inside the call";
    main.poll();
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], UnavailablePushService::unavailable());
    EXPECT_TRUE(delegate.tokens.empty());

    service.registerForRemoteNotifications();
  }  // gone before its last answer ran
  // Runs the callback queued by the second registration. The destructor has cleared the shared
  // delegate cell, so the count stays at 1.
  main.poll();
  EXPECT_EQ(delegate.failures.size(), 1u);
}

TEST(PushService, ScriptedServiceAnswersAsToldAndRecordsRequests) {
  MainExecutor main;
  ScriptedPushService service;
  RecordingDelegate delegate;

  EXPECT_EQ(askPermission(main, service), true);
  service.authorizationAnswer = false;
  EXPECT_EQ(askPermission(main, service), false);
  service.authorizationAnswer = std::unexpected(NotifyError{NotifyErrorCode::failed, "denied by policy"});
  EXPECT_EQ(askPermission(main, service).error().message, "denied by policy");
  // The refused and the failed request are recorded as well as the granted one.
  EXPECT_EQ(service.authorizationRequests().size(), 3u);
  EXPECT_EQ(service.authorizationRequests()[0], (AuthorizationOptions{true, true, true}));

  service.deliverToken({0x01});  // no delegate yet: dropped
  service.setDelegate(&delegate);
  service.registerForRemoteNotifications();
  EXPECT_EQ(service.registrationRequests(), 1);
  // The delegate must end up with this token alone, which shows that the earlier one was dropped
  // and not kept for later.
  service.deliverToken({0x00, 0xab, 0x0f});
  service.deliverFailure({NotifyErrorCode::failed, "no network"});
  ASSERT_EQ(delegate.tokens.size(), 1u);
  EXPECT_EQ(delegate.tokens[0], (std::vector<std::uint8_t>{0x00, 0xab, 0x0f}));
  ASSERT_EQ(delegate.failures.size(), 1u);
  EXPECT_EQ(delegate.failures[0].message, "no network");
}

}  // namespace
}  // namespace quarro::platform::notify
