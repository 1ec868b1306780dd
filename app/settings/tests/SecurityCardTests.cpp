// The security card in each of its models' states: the two layouts, the two-factor row's control, the
// device list and its busy row, the flags its buttons set, and the sign-out-everywhere confirmation.
#include <gtest/gtest.h>

#include <filesystem>

#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "settings/SecurityCard.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// The page's flags, observable as the page's own state is, so the card redraws when they change.
struct Flags : ObservableObject {
  // Passing *this ties each flag to this object, so a write through a card's binding is announced
  // by Flags itself.
  Published<bool> confirming{*this, false}, showPassword{*this, false}, showEnroll{*this, false},
      showDisable{*this, false};
};

// Owns the models, the flags and the records of what the card asked for. The card gets raw
// pointers, bindings and lambdas that capture this, so the harness must stay in place and outlive
// the host. The tests declare it before the host, which makes the host go first.
struct CardHarness {
  Flags flags;
  DevicesViewModel devices;
  TwoFactorViewModel twoFactor;
  ChangePasswordViewModel password;
  // Ids in the order the card asked to revoke them. The sessions stay as they are, so a click on
  // Revoke does not remove a row here.
  std::vector<std::string> revoked;
  int signedOutAll = 0;
  // The e-mail provider gives the layout with password and two-factor rows. A test for another
  // provider must replace it before show(), which draws the card at once.
  SignInProvider provider = SignInProvider::emailPassword();

  SecurityCard card() {
    return SecurityCard{.provider = provider,
                        .devices = &devices,
                        .twoFactor = &twoFactor,
                        .passwordChange = &password,
                        .confirmingSignOutAll = flags.confirming.binding(),
                        .showPasswordChange = flags.showPassword.binding(),
                        .show2FAEnroll = flags.showEnroll.binding(),
                        .show2FADisable = flags.showDisable.binding(),
                        .revoke = [this](const std::string& id) { revoked.push_back(id); },
                        .signOutAll = [this] { ++signedOutAll; }};
  }
  // Calls card() afresh whenever the host rebuilds its root, so lasting state has to live in the
  // harness and not in the card. The page is settled on return; a model changed later needs
  // another settle() before its new look can be queried.
  std::unique_ptr<HeadlessHost> show(Appearance appearance = Appearance::light) {
    auto host = std::make_unique<HeadlessHost>(
        [this] {
          return SettingsSection("Security", "Sign-in and devices.", SettingsCard(16, {card()}))
              .padding(20)
              .modifier(paletteTheme());
        },
        Size{1280, 800}, appearance);
    host->settle();
    return host;
  }
  // Sets the rows and the listing state separately: the rows sit in sessions, while listing only
  // says how the last load went. A test can therefore call this first and then overwrite listing
  // with failed or loading, and the rows remain.
  void loaded(std::vector<DeviceSession> list, bool twoFactorOn) {
    devices.sessions = std::move(list);
    devices.listing = DevicesViewModel::Listing::loaded({});
    twoFactor.enabled = TwoFactorViewModel::State::loaded(twoFactorOn);
  }
};

bool shows(HeadlessHost& h, const std::string& text) {
  return h->find(Query::text(text)).has_value();
}

// One current device and one other, so exactly one row can be revoked. The counts of Revoke
// buttons below depend on that.
const std::vector<DeviceSession> kDevices{
    {.id = "d1", .label = "This laptop", .platform = "linux", .current = true},
    {.id = "d2", .label = "Phone", .platform = "ios"}};

TEST(SecurityCard, OtherProvidersSeeWhoManagesSignIn) {
  struct Case {
    SignInProvider provider;
    std::string sentence;
  };
  const Case cases[] = {
      {SignInProvider::github(),
       "Your password and two-factor authentication are managed by your GitHub account."},
      {SignInProvider::google(),
       "Your password and two-factor authentication are managed by your Google account."},
      {SignInProvider::other("Okta"),
       "Your password and two-factor authentication are managed by your Okta account."},
  };
  for (const auto& c : cases) {
    CardHarness h;
    h.provider = c.provider;
    // Two-factor is loaded as off, a state in which an e-mail account gets its row with Enable, so
    // a missing row comes from the provider and not from a pending load.
    h.loaded(kDevices, false);
    auto host = h.show();
    EXPECT_TRUE(shows(*host, c.sentence)) << c.sentence;
    EXPECT_FALSE(shows(*host, "Password"));
    EXPECT_FALSE(shows(*host, "Two-factor authentication"));
    // The device list does not depend on the provider and stays in the reduced layout.
    EXPECT_TRUE(shows(*host, "Phone"));
  }
}

TEST(SecurityCard, TwoFactorRowFollowsTheModel) {
  struct Case {
    const char* name;
    bool loading, enabled;
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {"loading", true, false, {}, {"Enable", "Disable", "On"}},
      {"off", false, false, {"Enable"}, {"Disable", "On"}},
      {"on", false, true, {"On", "Disable"}, {"Enable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardHarness h;
    h.loaded(kDevices, c.enabled);
    // Overwrites just the two-factor state after loaded(), so the device list has no indicator of
    // its own and the single progress node counted below must belong to the two-factor row.
    if (c.loading) h.twoFactor.enabled = TwoFactorViewModel::State::loading();
    auto host = h.show();
    for (auto& t : c.shown) EXPECT_TRUE(shows(*host, t)) << t;
    for (auto& t : c.hidden) EXPECT_FALSE(shows(*host, t)) << t;
    EXPECT_EQ((*host)->findAll(Query::role("progress")).size(), c.loading ? 1u : 0u);
  }
}

TEST(SecurityCard, ButtonsClearLeftoversBeforeOpeningTheirSheets) {
  CardHarness h;
  h.loaded(kDevices, false);
  // Values as an abandoned earlier attempt would leave them. The clicks have to clear them as well
  // as raise their flag.
  h.password.current = std::string("old");
  h.password.error = std::string("Use at least 8 characters.");
  h.twoFactor.secret = std::string("SECRET");
  auto host = h.show();
  (*host)->click(Query::text("Change"));
  EXPECT_TRUE(*h.flags.showPassword);
  // The typed password goes back to an empty string, whereas the error and the secret are
  // optionals that end up without a value.
  EXPECT_EQ(*h.password.current, "");
  EXPECT_FALSE(*h.password.error);
  (*host)->click(Query::text("Enable"));
  EXPECT_TRUE(*h.flags.showEnroll);
  EXPECT_FALSE(*h.twoFactor.secret);

  // Turning two-factor on replaces Enable with Disable, and the new button exists only after the
  // settle below.
  h.twoFactor.enabled = TwoFactorViewModel::State::loaded(true);
  h.twoFactor.error = std::string("Wrong code.");
  host->settle();
  (*host)->click(Query::text("Disable"));
  EXPECT_TRUE(*h.flags.showDisable);
  EXPECT_FALSE(*h.twoFactor.error);
}

TEST(SecurityCard, DeviceListStates) {
  {
    CardHarness h;  // first load running
    auto host = h.show();
    // Neither model has loaded: one indicator is the two-factor row's, the other the device
    // list's.
    EXPECT_EQ((*host)->findAll(Query::role("progress")).size(), 2u);
    EXPECT_FALSE(shows(*host, "Sign out all"));
  }
  {
    CardHarness h;  // loaded, empty
    h.loaded({}, false);
    auto host = h.show();
    EXPECT_TRUE(shows(*host, "No active sessions."));
    EXPECT_FALSE(shows(*host, "Sign out all"));
  }
  {
    CardHarness h;  // the first load failed: the failure alone, never an empty list
    // Called for its two-factor half, so that the final check for no indicators at all is not
    // upset by that row.
    h.loaded({}, false);
    h.devices.listing = DevicesViewModel::Listing::failed("Couldn't load devices.");
    auto host = h.show();
    auto error = testing::node(*host, Query::text("Couldn't load devices."));
    // The host draws in light by default, so the palette's error color is resolved for light as
    // well.
    EXPECT_EQ(error.color, testing::light(testing::pal().error));
    EXPECT_FALSE(shows(*host, "No active sessions."));
    EXPECT_FALSE(shows(*host, "Sign out all"));
    EXPECT_TRUE((*host)->findAll(Query::role("progress")).empty());
  }
  {
    CardHarness h;  // a failed reload keeps the rows of the load before under its error line
    h.loaded(kDevices, false);
    h.devices.listing = DevicesViewModel::Listing::failed("Couldn't load devices.");
    auto host = h.show();
    EXPECT_TRUE(shows(*host, "Couldn't load devices."));
    EXPECT_TRUE(shows(*host, "Phone"));
    EXPECT_TRUE(shows(*host, "Sign out all"));
  }
  {
    CardHarness h;  // a reload with rows: the rows stay, no indicator; the error line above them
    h.loaded(kDevices, false);
    // Contrast with the first block: the same loading state shows an indicator there because there
    // are no rows yet.
    h.devices.listing = DevicesViewModel::Listing::loading();
    h.devices.error = std::string("Couldn't sign out that device. Try again.");
    h.devices.revokingIds = std::vector<std::string>{"d2"};
    auto host = h.show();
    EXPECT_TRUE((*host)->findAll(Query::role("progress")).empty());
    EXPECT_TRUE(shows(*host, "This device"));
    auto error = testing::node(*host, Query::text("Couldn't sign out that device. Try again."));
    EXPECT_LT(error.frame.y, testing::node(*host, Query::text("Phone")).frame.y);
    EXPECT_EQ(error.color, testing::light(testing::pal().error));
    EXPECT_FALSE(testing::node(*host, Query::text("Signing out…")).enabled);
  }
  {
    CardHarness h;  // two sign-outs under way: each row keeps its own busy form
    // Of four devices d1 is the current one, d2 and d4 are being signed out, and d3 is left: two
    // busy buttons and one Revoke.
    auto list = kDevices;
    list.push_back({.id = "d3", .label = "Tablet", .platform = "android"});
    list.push_back({.id = "d4", .label = "Desktop", .platform = "linux"});
    h.loaded(list, false);
    h.devices.revokingIds = std::vector<std::string>{"d2", "d4"};
    auto host = h.show();
    auto buttons = (*host)->findAll(Query::role("button"));
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](auto& b) { return b.text == "Signing out…"; }),
              2);
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](auto& b) { return b.text == "Revoke"; }), 1);
  }
  {
    CardHarness h;
    h.loaded(kDevices, false);
    auto host = h.show();
    auto buttons = (*host)->findAll(Query::role("button"));
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](auto& b) { return b.text == "Revoke"; }),
              1);  // not for this device
    (*host)->click(Query::text("Revoke"));
    // The callback gets the session's id, not the label shown in the row.
    EXPECT_EQ(h.revoked, std::vector<std::string>{"d2"});
  }
}

// Runs the question once per answer. The confirming button has the same text as the card's button
// that opened it, and that one merely raises the flag; a count of 1 with the flag lowered thus
// proves that the second click reached the dialog.
TEST(SecurityCard, SignOutAllAsksFirst) {
  for (const char* answer : {"Cancel", "Sign out all"}) {
    CardHarness h;
    h.loaded(kDevices, true);
    auto host = h.show();
    (*host)->click(Query::text("Sign out all"));
    EXPECT_TRUE(*h.flags.confirming);
    // The flag is up right after the click, but the dialog is drawn only by this settle.
    host->settle();
    EXPECT_TRUE(shows(*host, "Sign out of all devices?"));
    EXPECT_TRUE(shows(*host, "This signs out every device, including this one."));
    (*host)->click(Query::text(answer));
    host->settle();
    EXPECT_FALSE(*h.flags.confirming) << answer;
    EXPECT_EQ(h.signedOutAll, std::string(answer) == "Cancel" ? 0 : 1) << answer;
  }
}

TEST(SecurityCard, ShowcaseInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (auto [appearance, suffix] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    CardHarness h;
    h.loaded(kDevices, true);
    // Puts the phone's row in its busy form, so the picture holds both the current device and a
    // sign-out under way.
    h.devices.revokingIds = std::vector<std::string>{"d2"};
    auto host = h.show(appearance);
    EXPECT_TRUE((*host)->writePng((folder / (std::string("settings-security-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
