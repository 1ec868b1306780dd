// Push registration: the token written as hexadecimal, this computer's push service answering unavailable
// so nothing is asked or sent, and with a service that grants, the token handed to the orchestrator while
// signed in and removed there at sign-out, against the fake orchestrator over real sockets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../orchestrator/tests/OrchestratorTestSupport.hpp"
#include "shell/PushNotifications.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;
using testing_support::ClientHarness;
using testing_support::provideToken;
using Authorization = PushService::Authorization;

class ScriptedPushService final : public PushService {
 public:
  explicit ScriptedPushService(Authorization answer) : answer_(answer) {}
  Async<Authorization> requestAuthorization() override {
    ++asked;
    co_return answer_;
  }
  void registerForRemoteNotifications() override { ++registrations; }
  std::string platformName() const override { return "macos"; }

  int asked = 0;
  int registrations = 0;

 private:
  Authorization answer_;
};

struct PushWorld {
  ClientHarness h;
  PushNotifications push;

  explicit PushWorld(PushService& service)
      : push(service, h.fake.baseUrl(), h.io().get_executor(), h.session()) {}
  void update(bool signedIn, std::optional<std::string> token = "at-1") {
    h.runVoid(push.update(signedIn, [token] { return provideToken(token); }));
  }
  // Runs what the push object started in the background.
  void drain() {
    h.io().restart();
    h.io().run();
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
  PushWorld w(systemPushService());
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
    Authorization answer;
    int asked, registrations;
  };
  for (auto c : {Case{false, Authorization::granted, 0, 0}, Case{true, Authorization::denied, 1, 0},
                 Case{true, Authorization::unavailable, 1, 0}, Case{true, Authorization::granted, 1, 1}}) {
    ScriptedPushService service(c.answer);
    PushWorld w(service);
    w.update(c.signedIn);
    EXPECT_EQ(service.asked, c.asked);
    EXPECT_EQ(service.registrations, c.registrations);
    EXPECT_TRUE(w.h.fake.requests().empty());
  }
}

TEST(PushNotifications, HandsTheTokenToTheOrchestratorAndRemovesItAtSignOut) {
  ScriptedPushService service(Authorization::granted);
  PushWorld w(service);
  w.update(true);
  std::vector<std::uint8_t> token{0x01, 0xa2, 0xff};
  w.push.didRegister(token);
  w.drain();
  ASSERT_EQ(w.h.fake.requests().size(), 1u);
  auto posted = w.h.last();
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.target, "/v1/devices");
  EXPECT_EQ(posted.header("Authorization"), "Bearer at-1");
  EXPECT_EQ(nlohmann::json::parse(posted.body), (nlohmann::json{{"platform", "macos"}, {"token", "01a2ff"}}));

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
  w.push.didRegister(token);
  w.drain();
  EXPECT_EQ(w.h.fake.requests().size(), 2u);
}

TEST(PushNotifications, NothingToRemoveWithoutAToken) {
  ScriptedPushService service(Authorization::granted);
  PushWorld w(service);
  w.update(true);
  w.push.unregister("at-1");
  w.drain();
  EXPECT_TRUE(w.h.fake.requests().empty());
}

}  // namespace
}  // namespace quarro::app
