// The view layer's theme: its colours and fonts reach plain text, controls and the alerts presented below it.
#include <gtest/gtest.h>

#include "Shown.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

// The theme is set on the inner stack only. "plain" stands outside it and must keep the default
// look, which shows that the theme reaches down from where it is set and not sideways.
TEST(Theme, ColoursAndFontsReachTextControlsAndAlerts) {
  Theme theme;
  theme.primaryText = Color::rgb(0x112233);
  theme.destructive = Color::rgb(0xAA0000);
  theme.body = Font::system(26);
  Shown alert;
  HeadlessHost h(
      [&] {
        return VStack(Text("plain"),
                      VStack(Text("themed"), Button("Remove", [&] { alert.value = true; })
                                                 .alert("Remove it?", alert.value.binding(),
                                                        {AlertButton{"Remove", ButtonRole::destructive, {}},
                                                         AlertButton{"Cancel", ButtonRole::cancel, {}}}))
                          .theme(theme));
      },
      {400, 300});
  auto plain = *h->find(Query::text("plain"));
  auto themed = *h->find(Query::text("themed"));
  EXPECT_EQ(plain.color, Color::primaryText().resolve(Appearance::light));
  EXPECT_EQ(themed.color, Rgba::hex(0x112233));
  // Size 26 replaces the default body font, so a clear jump in height shows that the themed font
  // reached the text as well as the colour.
  EXPECT_GT(themed.frame.height, plain.frame.height * 1.5);
  h->click(Query::text("Remove"));
  h.settle();
  ASSERT_TRUE(h->find(Query::text("Remove it?")));
  // With the alert open, two texts read "Remove": the page's button and the alert's. The last
  // match is taken as the alert's, whose destructive role has to use the theme's colour.
  EXPECT_EQ(h->findAll(Query::text("Remove")).back().color, Rgba::hex(0xAA0000));
}

}  // namespace
}  // namespace quarro::platform::ui
