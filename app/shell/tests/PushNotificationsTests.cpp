// Push registration: the token written as hexadecimal, this computer's push service answering unavailable
// so nothing is asked or sent, and with a service that grants, the token handed to the orchestrator while
// signed in and removed there at sign-out, against the fake orchestrator over real sockets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../orchestrator/tests/OrchestratorTestSupport.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/notify/ScriptedPushService.hpp"
#include "quarro/platform/notify/UnavailablePushService.hpp"

#include "shell/PushNotifications.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;
using testing_support::ClientHarness;
using testing_support::provideToken;
using Authorization = PushNotifications::Authorization;
using platform::notify::NotifyError;
using platform::notify::NotifyErrorCode;
using platform::notify::ScriptedPushService;
using platform::notify::UnavailablePushService;

struct PushWorld {
  ClientHarness h;
  platform::dispatch::MainExecutor main;
  PushNotifications push;

  explicit PushWorld(platform::notify::PushService& service)
      : push(service, {.main = main,
                       .clients = {h.session(), [url = h.fake.baseUrl()](std::optional<std::string_view>) {
                                     return url;
                                   }}}) {}
  void update(bool signedIn, std::optional<std::string> token = "at-1") {
    h.runVoid(push.update(signedIn, [token] { return provideToken(token); }));
  }
  // Runs what the push object started in the background, its tasks on `main` and their requests on the
  // harness's context, until neither has anything left to do.
  void drain() {
    do {
      main.poll();
      h.io().restart();
    } while (h.io().run_one() > 0 || main.poll() > 0);
  }
};

TEST(PushNotifications, TokensAreTwoLowercaseDigitsPerByte) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  std::string long32;
  for (int i = 0; i < 32; ++i) long32 += "5a";
  for (auto& c : std::vector<Case>{{{}, ""},
                                   {{0x00, 0x0f, 0x10}, "000f10"},
                                   {{0xab, 0xcd, 0xef, 0xff}, "abcdefff"},
                                   {std::vector<std::uint8_t>(32, 0x5a), long32}}) {
    EXPECT_EQ(PushNotifications::hex(c.bytes), c.expected);
    EXPECT_EQ(PushNotifications::hex(c.bytes).size(), c.bytes.size() * 2);
  }
}

TEST(PushNotifications, ThisComputerReportsUnavailableAndRegistersNothing) {
  UnavailablePushService service(platform::dispatch::MainExecutor::shared().executor());
  PushWorld w(service);
  w.update(true);
  EXPECT_EQ(w.push.authorization(), Authorization::unavailable);
  EXPECT_FALSE(w.push.deviceToken());
  w.push.unregister("at-1");
  w.drain();
  EXPECT_TRUE(w.h.fake.requests().empty());
}

TEST(PushNotifications, AsksOnlyWhenSignedInAndRegistersOnlyWhenGranted) {
  struct Case {
    bool signedIn;
    std::expected<bool, NotifyError> answer;
    std::optional<Authorization> kept;
    std::size_t asked;
    int registrations;
  };
  const NotifyError unavailable{NotifyErrorCode::unavailable, "none here"};
  const NotifyError broken{NotifyErrorCode::failed, "broken"};
  for (const auto& c : {Case{false, true, std::nullopt, 0, 0}, Case{true, false, Authorization::denied, 1, 0},
                        Case{true, std::unexpected(unavailable), Authorization::unavailable, 1, 0},
                        Case{true, std::unexpected(broken), Authorization::failed, 1, 0},
                        Case{true, true, Authorization::granted, 1, 1}}) {
    ScriptedPushService service;
    service.authorizationAnswer = c.answer;
    PushWorld w(service);
    w.update(c.signedIn);
    EXPECT_EQ(service.authorizationRequests().size(), c.asked);
    for (const auto& options : service.authorizationRequests())
      EXPECT_EQ(options,
                (platform::notify::AuthorizationOptions{.alert = true, .sound = true, .badge = true}));
    EXPECT_EQ(service.registrationRequests(), c.registrations);
    EXPECT_EQ(w.push.authorization(), c.kept);
    EXPECT_TRUE(w.h.fake.requests().empty());
  }
}

TEST(PushNotifications, HandsTheTokenToTheOrchestratorAndRemovesItAtSignOut) {
  ScriptedPushService service;
  PushWorld w(service);
  w.update(true);
  std::vector<std::uint8_t> token{0x01, 0xa2, 0xff};
  // The system answers through the delegate the push object made itself.
  service.deliverToken(token);
  w.drain();
  ASSERT_EQ(w.h.fake.requests().size(), 1u);
  auto posted = w.h.last();
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.target, "/v1/devices");
  EXPECT_EQ(posted.header("Authorization"), "Bearer at-1");
  EXPECT_EQ(nlohmann::json::parse(posted.body), (nlohmann::json{{"platform", "linux"}, {"token", "01a2ff"}}));

  // Sign-out removes it with the ending session's token, not the provider's.
  w.push.unregister("at-ending");
  w.drain();
  ASSERT_EQ(w.h.fake.requests().size(), 2u);
  auto removed = w.h.last();
  EXPECT_EQ(removed.method, "DELETE");
  EXPECT_EQ(removed.target, "/v1/devices?token=01a2ff");
  EXPECT_EQ(removed.header("Authorization"), "Bearer at-ending");
  EXPECT_EQ(w.push.deviceToken(), "01a2ff");

  // Signed out, the kept provider has no token: a late registration sends nothing.
  w.update(false, std::nullopt);
  service.deliverToken(token);
  w.drain();
  EXPECT_EQ(w.h.fake.requests().size(), 2u);
}

TEST(PushNotifications, NothingToRemoveWithoutAToken) {
  ScriptedPushService service;
  PushWorld w(service);
  w.update(true);
  w.push.unregister("at-1");
  w.drain();
  EXPECT_TRUE(w.h.fake.requests().empty());
}

}  // namespace
}  // namespace quarro::app
