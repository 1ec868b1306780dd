// The usage-analytics, appearance and delete-account cards: the stored theme read and written, the switch
// handing its value on, and the delete card's reason line and button in each of the model's states.
#include <gtest/gtest.h>

#include <filesystem>

#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "settings/SettingsCards.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// Draws one view under the app's theme and settles it. The function is copied into the host, but
// whatever it captures by reference must live as long as the returned host.
std::unique_ptr<HeadlessHost> show(std::function<View()> root, Appearance appearance = Appearance::light) {
  auto host = std::make_unique<HeadlessHost>(
      [root] { return VStack(0, HAlign::leading, {root()}).padding(20).modifier(paletteTheme()); },
      Size{1280, 800}, appearance);
  host->settle();
  return host;
}

// Known texts map to their theme; an unknown one such as "sepia", or an empty one, reads as
// system. Clicking then writes the plain lower-case name back.
TEST(SettingsCards, ThemeBindingReadsAndStoresTheRawText) {
  struct Case {
    std::string stored;
    AppTheme shown;
    std::string selected;
  };
  const Case cases[] = {{"dark", AppTheme::dark, "Dark"},
                        {"light", AppTheme::light, "Light"},
                        {"system", AppTheme::system, "System"},
                        {"sepia", AppTheme::system, "System"},
                        {"", AppTheme::system, "System"}};
  for (const auto& c : cases) {
    std::string raw = c.stored;
    // Both lambdas refer to raw, which stands for the stored setting, so a click in the card shows
    // up in it directly.
    auto binding = SettingsCards::themeBinding(
        Binding<std::string>([&] { return raw; }, [&](std::string v) { raw = std::move(v); }));
    // Reading alone does not repair the stored text: "sepia" stays in raw until the click on
    // System below replaces it with "system".
    EXPECT_EQ(binding.get(), c.shown) << c.stored;
    auto h = show([&] { return SettingsCards::appearance(binding); });
    for (auto& b : (*h)->findAll(Query::role("button")))
      EXPECT_EQ(b.selected, b.text == c.selected) << c.stored;
    (*h)->click(Query::text("System"));
    EXPECT_EQ(raw, "system");
    (*h)->click(Query::text("Light"));
    EXPECT_EQ(raw, "light");
  }
}

TEST(SettingsCards, AnalyticsSwitchSetsStateThenHandsItOn) {
  // Shared between the binding, which writes it, and the callback below, which reads it.
  auto enabled = std::make_shared<bool>(true);
  std::vector<std::pair<bool, bool>> handed;  // value handed on, state at that moment
  // The callback notes the state at the moment it is called. Were the value handed on before it
  // was stored, set(false) would be recorded as {false, true} instead of {false, false}.
  auto binding =
      SettingsCards::analyticsBinding(enabled, [&](bool on) { handed.emplace_back(on, *enabled); });
  auto h = show([&] { return SettingsCards::usageAnalytics(binding); });
  EXPECT_TRUE((*h)->find(Query::label("Send usage analytics")));
  EXPECT_TRUE((*h)->find(
      Query::text("In a terminal, set QUARRO_TELEMETRY=0 to turn it off for the quarro command.")));
  binding.set(false);
  binding.set(true);
  EXPECT_EQ(handed, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
}

// Fixes the card's order of precedence: an error hides the refusal, and an open dialog hides the
// error from the card. The button is disabled by a refusal, a running check or a running deletion,
// but not by an error alone.
TEST(SettingsCards, DeleteCardShowsOneReasonAndGuardsItsButton) {
  const std::string refusal = "You own Acme, which has other members.";
  const std::string failed = "Couldn't delete the account. Try again.";
  struct Case {
    const char* name;
    std::optional<std::string> error, refusal;
    bool deleting, checking, promptOpen;
    // Empty when the card must show neither text.
    std::optional<std::string> reason;
    std::string title;
    bool enabled;
    // Dimmed to 0.4 only in the cases with a refusal; checking and deleting disable the button at
    // full opacity.
    double opacity;
  };
  const Case cases[] = {
      {"idle", {}, {}, false, false, false, {}, "Delete account", true, 1},
      {"refused", {}, refusal, false, false, false, refusal, "Delete account", false, 0.4},
      {"error wins", failed, refusal, false, false, false, failed, "Delete account", false, 0.4},
      {"dialog open", failed, {}, false, false, true, {}, "Delete account", true, 1},
      {"checking", {}, {}, false, true, false, {}, "Delete account", false, 1},
      {"deleting", {}, {}, true, false, true, {}, "Deleting…", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountViewModel account;
    account.deleteError = c.error;
    account.deletionRefusal = c.refusal;
    account.deleting = c.deleting;
    account.checkingDeletion = c.checking;
    int pressed = 0;
    auto h = show([&] { return SettingsCards::deleteAccount(account, c.promptOpen, [&] { ++pressed; }); });
    // Looks for both texts in every case, so a second line would be caught. In "error wins" the
    // first must be found and the second must not. An empty reason equals neither.
    for (const auto& text : {failed, refusal}) {
      auto line = (*h)->find(Query::text(text));
      EXPECT_EQ(line.has_value(), c.reason == text) << text;
      if (line) {
        EXPECT_EQ(line->color, testing::light(testing::pal().error));
      }
    }
    // The label follows the title, so while deleting the button is found as "Deleting…".
    auto button = testing::node(*h, Query::label(c.title));
    EXPECT_EQ(button.enabled, c.enabled);
    EXPECT_DOUBLE_EQ(button.opacity, c.opacity);
    (*h)->click(Query::label(c.title));
    // The click is sent to disabled buttons too, and must then have no effect.
    EXPECT_EQ(pressed, c.enabled ? 1 : 0);
  }
}

TEST(SettingsCards, ShowcaseInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  // The stored choice is dark in both pictures, so the light one also has Dark selected: the
  // switch follows the setting, not the appearance it is drawn in.
  std::string raw = "dark";
  auto theme =
      SettingsCards::themeBinding(Binding<std::string>([&] { return raw; }, [&](std::string v) { raw = v; }));
  auto analytics = SettingsCards::analyticsBinding(std::make_shared<bool>(true), [](bool) {});
  AccountViewModel account;
  // With a refusal set, the pictures show the delete card with its reason line and dimmed button.
  account.deletionRefusal =
      std::string("You own Acme, which has other members. Hand it over or remove them first.");
  for (auto [appearance, suffix] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    auto h = show(
        [&] {
          return VStack(
              24, HAlign::leading,
              {SettingsSection("Appearance", "How Quarro looks.",
                               SettingsCard(16, {SettingsCards::appearance(theme)})),
               SettingsSection("Usage analytics", "Helps us see what to improve.",
                               SettingsCard(16, {SettingsCards::usageAnalytics(analytics)})),
               SettingsSection("Delete account", "This cannot be undone.",
                               SettingsCard(16, {SettingsCards::deleteAccount(account, false, [] {})}))});
        },
        appearance);
    EXPECT_TRUE((*h)->writePng((folder / (std::string("settings-cards-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
