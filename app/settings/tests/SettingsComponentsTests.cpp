// The settings page's small views: what each shows in its states, what pressing does, and a picture of all
// of them in light and dark under build/.../showcase.
#include <gtest/gtest.h>

#include <filesystem>

#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// Like a page in miniature: the view is placed at the leading edge with 20 of padding, under the
// app's theme. The size matters to the tests that measure layout. Variables captured by reference
// in root must outlive the host.
std::unique_ptr<HeadlessHost> show(std::function<View()> root, Appearance appearance = Appearance::light,
                                   Size size = {900, 800}) {
  auto host = std::make_unique<HeadlessHost>(
      [root] { return VStack(0, HAlign::leading, {root()}).padding(20).modifier(paletteTheme()); }, size,
      appearance);
  host->settle();
  return host;
}

bool shows(HeadlessHost& h, const std::string& text) {
  return h->find(Query::text(text)).has_value();
}

// The platform is matched without regard to case: "iOS" and "ANDROID" give the phone, "Assistant"
// the sparkles, and "linux" or an empty platform the display. The row for the current device has
// no button at all, even with revoking set.
TEST(SettingsComponents, DeviceRowPicksItsImageAndAction) {
  struct Case {
    std::string platform;
    bool current, revoking;
    std::string image, action;
  };
  const Case cases[] = {
      {"iOS", false, false, "iphone", "Revoke"},         {"ANDROID", false, true, "iphone", "Signing out…"},
      {"Assistant", false, false, "sparkles", "Revoke"}, {"", false, false, "display", "Revoke"},
      {"linux", true, true, "display", "This device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    EXPECT_EQ(SettingsRows::deviceImage(c.platform), c.image);
    int revoked = 0;
    DeviceSession device{.id = "d1", .label = "Ada's laptop", .platform = c.platform, .current = c.current};
    auto h = show([&] { return DeviceRow(device, c.revoking, [&] { ++revoked; }); });
    EXPECT_TRUE(shows(*h, c.action));
    EXPECT_TRUE(shows(*h, "Ada's laptop"));
    auto buttons = (*h)->findAll(Query::role("button"));
    if (c.current) {
      EXPECT_TRUE(buttons.empty());  // whatever `revoking` says
      continue;
    }
    // Stops the test here on a wrong count, before buttons[0] is read.
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].enabled, !c.revoking);
    (*h)->click(Query::text(c.action));
    // The busy button is still clicked, to show that being disabled keeps the callback from
    // running.
    EXPECT_EQ(revoked, c.revoking ? 0 : 1);
  }
}

TEST(SettingsComponents, SSHKeyRowNamesTheKeyAndKeepsItsFrameWhileRemoving) {
  // Has no label and a date that cannot be read, so both fallbacks are used: the key type serves
  // as the name, and the date line becomes empty instead of showing the raw text.
  SSHKey unlabelled{.id = "k1",
                    .label = "",
                    .fingerprint = "SHA256:abc",
                    .keyType = "ssh-ed25519",
                    .createdAt = "not a date"};
  EXPECT_EQ(SettingsRows::keyName(unlabelled), "ssh-ed25519");
  EXPECT_EQ(SettingsRows::keyAdded(unlabelled.createdAt), "");
  EXPECT_EQ(SettingsRows::keyAdded(std::nullopt), "");
  // A fraction of a second must neither make the date unreadable nor change its text.
  EXPECT_EQ(SettingsRows::keyAdded("2025-03-05T12:00:00.250Z"),
            SettingsRows::keyAdded("2025-03-05T12:00:00Z"));

  int removed = 0;
  auto idle = show([&] { return SSHKeyRow(unlabelled, false, [&] { ++removed; }); });
  EXPECT_TRUE(shows(*idle, "ssh-ed25519"));
  // Kept beyond the click, because its frame is compared with the spinner's further down.
  auto remove = (*idle)->find(Query::label("Remove ssh-ed25519"));
  ASSERT_TRUE(remove);
  EXPECT_TRUE((*idle)->click(Query::label("Remove ssh-ed25519")));
  EXPECT_EQ(removed, 1);

  auto busy = show([&] { return SSHKeyRow(unlabelled, true, [&] { ++removed; }); });
  // While the key is being removed the button is gone rather than disabled, so a second removal
  // cannot be started from this row.
  EXPECT_FALSE((*busy)->find(Query::label("Remove ssh-ed25519")));
  auto spinner = (*busy)->find(Query::role("progress"));
  ASSERT_TRUE(spinner);
  // The spinner sits in the button's frame, so the text beside it does not move.
  EXPECT_NEAR(spinner->frame.x + spinner->frame.width / 2, remove->frame.x + remove->frame.width / 2, 1);
  // Compares position and size together, so any shift or change of width in the text fails.
  EXPECT_EQ(testing::node(*busy, Query::text("SHA256:abc")).frame,
            testing::node(*idle, Query::text("SHA256:abc")).frame);
}

TEST(SettingsComponents, SSHKeyRowTrashTurnsRedOnlyWhileThePointerIsOverIt) {
  SSHKey key{.id = "k1", .label = "laptop", .fingerprint = "SHA256:abc", .keyType = "ssh-ed25519"};
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    // A palette color has a light and a dark value; this picks the one the host is drawing with.
    auto resolve = [&](Color c) {
      return appearance == Appearance::light ? testing::light(c) : testing::dark(c);
    };
    auto h = show([&] { return SSHKeyRow(key, false, [] {}); }, appearance);
    auto button = testing::node(*h, Query::label("Remove laptop")).frame;
    // Finds the trash symbol by place: the first image whose left edge lies within the button's
    // width, so an image elsewhere in the row is passed over. It searches again on each call,
    // since the color changes, and an empty result matches no color.
    auto trash = [&] {
      for (auto& image : (*h)->findAll(Query::role("image")))
        if (image.frame.x >= button.x && image.frame.x < button.x + button.width) return image.color;
      return std::optional<Rgba>();
    };
    EXPECT_EQ(trash(), resolve(testing::pal().subtle));
    ASSERT_TRUE((*h)->hover(Query::label("Remove laptop")));
    // The hover changes the row's state; the new color can be read only after the redraw.
    h->settle();
    EXPECT_EQ(trash(), resolve(testing::pal().error));
    (*h)->moveMouse({1, 1});
    // The point (1, 1) lies in the 20 of padding around the row, so the pointer has left the
    // button by now.
    h->settle();
    EXPECT_EQ(trash(), resolve(testing::pal().subtle));
  }
}

TEST(SettingsComponents, ThemeSwitchSelectsExactlyOneChoice) {
  // Starting from each theme covers the click on Dark both as a change and as a repeat.
  for (AppTheme start : allAppThemes) {
    AppTheme theme = start;
    int sets = 0;
    Binding<AppTheme> binding([&] { return theme; },
                              [&](AppTheme t) {
                                theme = t;
                                ++sets;
                              });
    auto h = show([&] { return ThemeSwitch(binding, false); });
    int selected = 0;
    // Adds each button's flag as 0 or 1. A total of 1 rules out both no choice and two choices.
    for (auto& b : (*h)->findAll(Query::role("button"))) selected += b.selected;
    EXPECT_EQ(selected, 1);
    (*h)->click(Query::text("Dark"));
    EXPECT_EQ(theme, AppTheme::dark);
    EXPECT_EQ(sets, 1);  // also when it was already dark
  }
}

TEST(SettingsComponents, FieldsCodeLinesAndButtons) {
  // One unbroken run of 200 letters, so a line can wrap only inside the word. The different
  // endings and the "wrapped" prefix keep the texts apart for the queries.
  const std::string longValue(200, 'x');
  int pressed = 0;
  auto h = show([&] {
    return VStack(8, HAlign::leading,
                  {ReadonlyField("E-mail", ""), ReadonlyField("Long", longValue + "END"),
                   CodeLine(longValue + "TAIL", false), CodeLine("wrapped " + longValue, true),
                   DangerButton("Delete account", std::nullopt, [&] { ++pressed; }),
                   OutlineButton("Copy", [&] { ++pressed; })})
        .width(400);
  });
  // An empty read-only value is drawn as a dash, so the field does not look as if it were missing.
  EXPECT_TRUE(shows(*h, "—"));
  auto oneLine = testing::node(*h, Query::text(longValue + "TAIL"));
  auto wrapped = testing::node(*h, Query::text("wrapped " + longValue));
  // At a width of 400 the long text needs more than two lines, while the other CodeLine stays on
  // one.
  EXPECT_GT(wrapped.frame.height, 2 * oneLine.frame.height);
  EXPECT_TRUE(oneLine.textSelectable);
  EXPECT_EQ((*h)->findAll(Query::role("image")).size(), 0u);  // no symbol, no gap
  (*h)->click(Query::text("Delete account"));
  (*h)->click(Query::text("Copy"));
  EXPECT_EQ(pressed, 2);
}

// Checks at two window widths that the heading column does not grow with the window.
TEST(SettingsComponents, SectionHeadingStaysWideAndWraps) {
  for (double width : {900.0, 1400.0}) {
    auto h = show(
        [&] {
          return SettingsSection(
              "Profile", "A long detail that has to wrap onto several lines because the column is narrow.",
              SettingsCard(16, {SettingRow("Name", "Shown to your team", OnBadge())}));
        },
        Appearance::light, {width, 600});
    auto detail = testing::node(
        *h, Query::text("A long detail that has to wrap onto several lines because the column is narrow."));
    // The detail text is held to a column of 260 and has to wrap; a height above 20 means more
    // than one line.
    EXPECT_LE(detail.frame.width, 260);
    EXPECT_GT(detail.frame.height, 20);
    // From the left: 20 of padding from show(), the 260 column, 40 and 24 more, which is 344 at
    // both widths. The card's content must not move when the window gets wider.
    EXPECT_EQ(testing::node(*h, Query::text("Name")).frame.x, 20 + 260 + 40 + 24);
  }
}

TEST(SettingsComponents, ShowcaseInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  // One value behind both theme switches, the normal and the compact call, so they show the same
  // choice in the picture.
  auto theme = std::make_shared<AppTheme>(AppTheme::system);
  std::string name = "Ada";
  Binding<AppTheme> themeBinding([theme] { return *theme; }, [theme](AppTheme t) { *theme = t; });
  Binding<std::string> nameBinding([&] { return name; }, [&](std::string v) { name = v; });
  for (auto [appearance, suffix] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    auto h = show(
        [&] {
          return VStack(
              24, HAlign::leading,
              {SettingsSection("Profile", "Your name and e-mail.",
                               SettingsCard(16, {EditableField("Display name", nameBinding, "Your name"),
                                                 ReadonlyField("E-mail", "ada@example.com"),
                                                 ReadonlyField("Empty", "")})),
               SettingsSection("Appearance", "Light, dark or as this computer.",
                               SettingsCard(12, {SettingRow("Theme", "Follows the system",
                                                            ThemeSwitch(themeBinding, false)),
                                                 ThemeSwitch(themeBinding, true)})),
               SettingsSection(
                   "Security", "Devices and keys.",
                   SettingsCard(
                       12,
                       {SettingRow("Two-factor", "Authenticator app", OnBadge()),
                        DeviceRow({.label = "This laptop", .platform = "linux", .current = true}, false,
                                  [] {}),
                        DeviceRow({.label = "Phone", .platform = "ios"}, false, [] {}),
                        DeviceRow({.label = "Assistant", .platform = "assistant"}, true, [] {}),
                        SSHKeyRow({.label = "laptop",
                                   .fingerprint = "SHA256:Zm9vYmFy",
                                   .keyType = "ssh-ed25519",
                                   .createdAt = "2025-03-05T12:00:00Z"},
                                  false, [] {}),
                        SSHKeyRow({.fingerprint = "SHA256:YmF6", .keyType = "ssh-rsa"}, true, [] {}),
                        CodeLine("mkdir -p ~/.local/bin && ln -sf '/opt/Quarro/quarro' ~/.local/bin/quarro",
                                 false),
                        HStack(12, VAlign::center,
                               {OutlineButton("Copy", [] {}), DangerButton("Delete account", "trash", [] {}),
                                StatusBadge("Ready")})}))});
        },
        appearance, {1280, 1000});
    // Fails if the file cannot be written; an existing picture of the same name is no obstacle, so
    // the test can be run repeatedly.
    EXPECT_TRUE((*h)->writePng((folder / (std::string("settings-components-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
