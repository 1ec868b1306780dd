// Signed-in devices against the fake orchestrator, and the "Last active" line.
#include <gtest/gtest.h>

#include "quarro/platform/foundation/Iso8601.hpp"
#include "quarro/testing/FakeDeviceSessions.hpp"

#include "account/DeviceFormat.hpp"
#include "account/DevicesViewModel.hpp"
#include "account/tests/AccountTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;
using Json = nlohmann::json;

// Pairs of cases sit on both sides of each change of unit: 59 and 60 seconds, 3599 and 3600, 86399
// and 86400, 604799 and 604800.
TEST(DeviceFormat, SaysHowLongAgoADeviceWasActive) {
  // Noon UTC: the same calendar day in every time zone from -11 to +11 hours.
  auto now = *platform::foundation::Iso8601::parseAny("2026-03-12T12:00:00Z");
  // Writes a time relative to now as text. A negative argument gives a time ahead of now:
  // ago(-3600) is 13:00.
  auto ago = [&](std::int64_t seconds) {
    return std::optional(platform::foundation::Iso8601::format(now - std::chrono::seconds(seconds)));
  };
  struct Case {
    std::optional<std::string> lastSeen;
    std::string line;
  };
  // A missing, empty or unreadable time reads "recently", and one in the future "just now". Units
  // are rounded down: 119 seconds is 1 minute, 604799 seconds is 6 days. From 7 days on the date
  // is shown, so 604800 seconds before Mar 12 gives Mar 5. The stamp 11:58:59.500 is 60.5 seconds
  // before noon, hence 1 minute.
  const std::vector<Case> cases = {
      {std::nullopt, "Last active recently"},
      {"", "Last active recently"},
      {"yesterday", "Last active recently"},
      {ago(0), "Last active just now"},
      {ago(59), "Last active just now"},
      {ago(-3600), "Last active just now"},
      {ago(60), "Last active 1 minute ago"},
      {ago(119), "Last active 1 minute ago"},
      {ago(120), "Last active 2 minutes ago"},
      {ago(3599), "Last active 59 minutes ago"},
      {ago(3600), "Last active 1 hour ago"},
      {ago(86399), "Last active 23 hours ago"},
      {ago(86400), "Last active 1 day ago"},
      {ago(604799), "Last active 6 days ago"},
      {ago(604800), "Last active Mar 5"},
      {"2026-03-12T11:58:59.500Z", "Last active 1 minute ago"},
      {"2025-12-01T12:00:00+00:00", "Last active Dec 1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeviceFormat::lastActive(c.lastSeen, now), c.line) << c.lastSeen.value_or("-");
}

// The harness is declared first because the fake device list and the model are both built from it,
// and members are destroyed in reverse order, so it also outlives them.
class DevicesTest : public ::testing::Test {
 protected:
  AccountHarness h;
  testing::FakeDeviceSessions devices{h.us};
  DevicesViewModel model{h.services()};

  void SetUp() override {
    h.us.requireToken(kToken);
    devices.add({{"id", "d-mac"}, {"label", "This computer"}, {"platform", "linux"}, {"current", true}});
    // The slash in this id is there for the sign-out test, which checks how the id is written into
    // the request path.
    devices.add({{"id", "d/cli"}, {"label", "quarro tool"}, {"last_seen", "2026-03-12T11:00:00Z"}});
    // Has neither id nor label, so the loaded row must fall back to "Unknown device" and still
    // carry an id that is not empty.
    devices.add({{"platform", "web"}});
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (auto& s : *model.sessions) out.push_back(s.id);
    return out;
  }
};

TEST_F(DevicesTest, LoadsTheListInTheOrderReceived) {
  // The listing counts as loading before load was ever called, so an empty list is not taken for a
  // finished one.
  EXPECT_TRUE(model.listing->isLoading());
  h.run(model.load(h.session));
  ASSERT_EQ(model.sessions->size(), 3u);
  EXPECT_EQ(ids()[0], "d-mac");
  EXPECT_EQ(ids()[1], "d/cli");
  EXPECT_TRUE((*model.sessions)[0].current);
  EXPECT_EQ((*model.sessions)[2].label, "Unknown device");
  EXPECT_FALSE((*model.sessions)[2].id.empty());
  EXPECT_FALSE(model.listing->isLoading());
  EXPECT_EQ(*model.error, std::nullopt);
}

// One model goes through a failure with no rows, a success, a failure with three rows, a success
// and a load without a token. The order matters: the second failure can only show that rows are
// kept because the success before it filled them.
TEST_F(DevicesTest, AFailedLoadKeepsWhatWasShown) {
  // The refusal is used up by one request; the next load works without anything being undone.
  devices.refuse("GET", 500);
  h.run(model.load(h.session));
  EXPECT_TRUE(model.sessions->empty());
  EXPECT_FALSE(model.listing->isLoading());
  EXPECT_EQ(model.listing->failure(), "Couldn't load devices.");
  EXPECT_TRUE(model.listing->isFailed());

  h.run(model.load(h.session));
  EXPECT_EQ(model.sessions->size(), 3u);
  EXPECT_EQ(*model.error, std::nullopt);
  EXPECT_FALSE(model.listing->isFailed());

  // A reload while rows are shown never shows the progress state.
  devices.refuse("GET", 503);
  // Started and not run to its end, so the listing can be looked at before the reply has been
  // handled.
  auto task = h.start(model.load(h.session));
  EXPECT_FALSE(model.listing->isLoading());
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
  EXPECT_FALSE(model.listing->isLoading());
  EXPECT_EQ(model.sessions->size(), 3u);
  EXPECT_EQ(model.listing->failure(), "Couldn't load devices.");
  EXPECT_TRUE(model.listing->isFailed());
  h.run(model.load(h.session));
  EXPECT_EQ(*model.error, std::nullopt);
  EXPECT_FALSE(model.listing->isFailed());

  // Without a session nothing is sent and the load fails the same way.
  h.us.clearRequests();
  // The request log was cleared just before, so an empty log afterwards proves that this load sent
  // nothing.
  h.session->token.reset();
  h.run(model.load(h.session));
  EXPECT_EQ(model.listing->failure(), "Couldn't load devices.");
  EXPECT_TRUE(h.us.requests().empty());
}

TEST_F(DevicesTest, SigningOneDeviceOutRemovesItsRow) {
  h.run(model.load(h.session));
  // The hold has to be in place before the call starts. It keeps the request open, which makes the
  // busy mark visible until release.
  auto reply = devices.hold("DELETE");
  auto task = h.start(model.revoke("d/cli", h.session));
  EXPECT_TRUE(model.isRevoking("d/cli"));
  reply->release();
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
  // The slash is sent as %2F; left as it is, it would split the id into two path segments.
  EXPECT_EQ(AccountHarness::calls(h.us).back(), "DELETE /v1/sessions/d%2Fcli");
  EXPECT_EQ(ids().size(), 2u);
  EXPECT_EQ(ids()[0], "d-mac");
  EXPECT_EQ(devices.sessions().size(), 2u);
  EXPECT_TRUE(model.revokingIds->empty());

  // An id not in the list changes nothing but the busy mark.
  h.run(model.revoke("d-gone", h.session));
  EXPECT_EQ(ids().size(), 2u);
  EXPECT_EQ(*model.error, std::nullopt);

  // After a refusal the row stays, its busy mark is cleared and the sentence goes to the model's
  // error.
  devices.refuse("DELETE", 500);
  h.run(model.revoke("d-mac", h.session));
  EXPECT_EQ(ids().size(), 2u);
  EXPECT_EQ(*model.error, "Couldn't sign out that device. Try again.");
  EXPECT_TRUE(model.revokingIds->empty());
  // A failed sign-out says nothing about the listing.
  EXPECT_FALSE(model.listing->isFailed());
}

// The sign-out that starts last ends first, which a single shared busy flag could not represent.
// The rows go from 3 to 2 when d-mac is done and to 1 when d/cli is.
TEST_F(DevicesTest, TwoSignOutsEachKeepTheirRowBusyUntilTheirOwnEnd) {
  h.run(model.load(h.session));
  auto slowReply = devices.hold("DELETE");
  auto slow = h.start(model.revoke("d/cli", h.session));
  // The first request must have reached its hold before the second hold is placed, so that each
  // hold is tied to a known device.
  ASSERT_TRUE(h.drive([&] { return slowReply->arrived() == 1; }));
  auto fastReply = devices.hold("DELETE");
  auto fast = h.start(model.revoke("d-mac", h.session));
  ASSERT_TRUE(h.drive([&] { return fastReply->arrived() == 1; }));
  EXPECT_TRUE(model.isRevoking("d/cli"));
  EXPECT_TRUE(model.isRevoking("d-mac"));
  fastReply->release();
  ASSERT_TRUE(h.drive([&] { return fast.isFinished(); }));
  EXPECT_FALSE(slow.isFinished());
  EXPECT_TRUE(model.isRevoking("d/cli"));
  EXPECT_FALSE(model.isRevoking("d-mac"));
  EXPECT_EQ(ids().size(), 2u);
  slowReply->release();
  ASSERT_TRUE(h.drive([&] { return slow.isFinished(); }));
  EXPECT_TRUE(model.revokingIds->empty());
  EXPECT_EQ(ids().size(), 1u);
  EXPECT_EQ(*model.error, std::nullopt);
}

// The refusal comes first, while no sign-out has been recorded, so the empty list shows that the
// local session outlives a failed request.
TEST_F(DevicesTest, SigningOutEverywhereEndsThisSessionOnlyWhenTheOrchestratorDid) {
  devices.refuse("POST", 500);
  h.run(model.signOutAll(h.session));
  EXPECT_EQ(*model.error, "Couldn't sign out everywhere. Try again.");
  EXPECT_TRUE(h.session->signOuts.empty());
  EXPECT_FALSE(*model.signingOutAll);

  auto reply = devices.hold("POST");
  auto task = h.start(model.signOutAll(h.session));
  EXPECT_TRUE(*model.signingOutAll);
  reply->release();
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
  // A single entry: the refused attempt added none and the accepted one ended the session exactly
  // once.
  EXPECT_EQ(h.session->signOuts, std::vector<bool>{true});
  EXPECT_TRUE(devices.sessions().empty());
  EXPECT_FALSE(*model.signingOutAll);
}

}  // namespace
}  // namespace quarro::app

namespace quarro::app {
namespace {

// The model is held by pointer so that it can be destroyed while the request is out. What
// signOutAll does after the reply must therefore not need the model; ending the session has to
// work from the session object, which the harness still holds.
TEST(DevicesLifetime, SigningOutEverywhereEndsThisSessionEvenWhenTheScreenIsGone) {
  account_testing::AccountHarness h;
  testing::FakeDeviceSessions devices{h.us};
  auto model = std::make_unique<DevicesViewModel>(h.services());
  auto reply = devices.hold("POST");
  auto task = h.start(model->signOutAll(h.session));
  // Has to happen between the start and the release, or the reply would find the model still
  // there.
  model.reset();
  reply->release();
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
  EXPECT_EQ(h.session->signOuts, std::vector<bool>{true});
}

}  // namespace
}  // namespace quarro::app
