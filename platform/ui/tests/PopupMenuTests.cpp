// Long pop-up menus scroll inside the window: the chosen item shows when the menu opens, the arrow keys,
// Page keys, Home and End move a highlight that stays in view, typing jumps to a title, and the wheel
// scrolls.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

std::vector<PickerOption> countries() {
  std::vector<PickerOption> out;
  // Integer division spreads the 26 letters over 250 rows: row 115 gives 2990 / 250 = 11, an L,
  // row 116 gives 3016 / 250 = 12, the first M, and row 249 gives 25, a Z. The number keeps titles
  // unique within a letter.
  for (int i = 0; i < 250; ++i)
    out.push_back({fmt::format("{}land {:03}", char('A' + i * 26 / 250), i), fmt::format("c{:03}", i)});
  return out;
}

// Whether a menu row shows whole inside the open menu.
bool shows(HeadlessHost& h, const std::string& title) {
  // The slack of 0.5 allows for fractional scroll positions. A closed menu or an absent row also
  // counts as not showing.
  auto menu = h->find(Query::role("scroll"));
  auto row = h->find(Query::text(title));
  return menu && row && row->frame.y >= menu->frame.y - 0.5 && row->frame.maxY() <= menu->frame.maxY() + 0.5;
}

TEST(PopupMenu, LongMenusScrollToWhatTheKeyboardPicks) {
  auto options = countries();
  auto name = [&](int i) { return options[std::size_t(i)].title; };
  // Row 200 lies far below the first screenful, so the menu has to scroll on opening to show it.
  std::string country = "c200";
  HeadlessHost h([&] { return Picker("Country", Binding<std::string>::to(country), options).padding(8); },
                 {400, 300});
  ASSERT_TRUE(h->click(Query::role("picker")));
  auto menu = h->find(Query::role("scroll"));
  ASSERT_TRUE(menu);
  EXPECT_GE(menu->frame.y, 0);
  EXPECT_LE(menu->frame.maxY(), 300);
  EXPECT_TRUE(shows(h, name(200)));
  EXPECT_FALSE(shows(h, name(0)));

  struct Step {
    Key key;
    int highlighted;
  };
  // The steps build on one another, starting from the chosen row 200. A page is nine rows here:
  // 201 goes to 210, and 0 goes to 9 at the end. Up and Page Up at row 0 stay there instead of
  // wrapping to 249.
  for (auto s : {Step{Key::down, 201}, Step{Key::pageDown, 210}, Step{Key::end, 249}, Step{Key::home, 0},
                 Step{Key::up, 0}, Step{Key::pageUp, 0}, Step{Key::pageDown, 9}}) {
    h->pressKey(s.key);
    EXPECT_TRUE(shows(h, name(s.highlighted))) << name(s.highlighted);
  }
  // Typing jumps to the next title with that start ("Mland ..." begins at 116).
  h->typeText("m");
  EXPECT_TRUE(shows(h, name(116)));
  h->pressKey(Key::returnKey);
  EXPECT_EQ(country, "c116");
  EXPECT_FALSE(h->find(Query::role("scroll")));

  // The wheel scrolls the open menu.
  ASSERT_TRUE(h->click(Query::role("picker")));
  // The menu opens at the value picked a moment ago, no longer at c200.
  EXPECT_TRUE(shows(h, name(116)));
  // A positive amount scrolls towards the start. Both amounts far exceed the length of the list,
  // so they also check that scrolling stops at its ends.
  h->scroll(Query::role("scroll"), 100000);
  EXPECT_TRUE(shows(h, name(0)));
  h->scroll(Query::role("scroll"), -100000);
  EXPECT_TRUE(shows(h, name(249)));
  h->pressKey(Key::escape);
  EXPECT_FALSE(h->find(Query::role("scroll")));
  EXPECT_EQ(country, "c116");
}

TEST(PopupMenu, ArrowsSkipDisabledItemsAndSections) {
  std::vector<std::string> chosen;
  auto item = [&](std::string title, bool disabled = false) {
    // The action keeps its own copy of the title, because it runs long after this call has
    // returned.
    return MenuItem::button(title, [&chosen, title] { chosen.push_back(title); }).disabledIf(disabled);
  };
  HeadlessHost h(
      [&] {
        return Menu("Actions", {item("Open"), MenuItem::divider(), item("Pause", true),
                                MenuItem::section("Danger", {item("Delete")})});
      },
      {300, 300});
  struct Case {
    std::vector<Key> keys;
    std::vector<std::string> chosen;
  };
  // Open and Delete are the two rows that can be highlighted. Nothing is highlighted at first, so
  // Down lands on Open, Up on Delete, and Return alone chooses nothing.
  for (auto c :
       {Case{{Key::down, Key::returnKey}, {"Open"}}, Case{{Key::down, Key::down, Key::returnKey}, {"Delete"}},
        Case{{Key::up, Key::returnKey}, {"Delete"}}, Case{{Key::end, Key::up, Key::returnKey}, {"Open"}},
        Case{{Key::returnKey}, {}}}) {
    chosen.clear();
    ASSERT_TRUE(h->click(Query::text("Actions")));
    for (auto k : c.keys) h->pressKey(k);
    EXPECT_EQ(chosen, c.chosen);
    // The case with Return alone makes no choice, so the menu is closed here before the next case
    // clicks its button.
    h->pressKey(Key::escape);
  }
}

TEST(PopupMenu, AMenuWithoutActionsTakesKeysAndTyping) {
  HeadlessHost h(
      [] {
        // A divider and an empty section leave no row to highlight, so the keys below have nothing
        // to move to and Return has nothing to run.
        return Menu("Empty", {MenuItem::divider(), MenuItem::section("None", {})});
      },
      {300, 200});
  ASSERT_TRUE(h->click(Query::text("Empty")));
  for (auto k : {Key::down, Key::up, Key::pageDown, Key::pageUp, Key::home, Key::end, Key::returnKey})
    h->pressKey(k);
  h->typeText("a");
  h->pressKey(Key::escape);
  EXPECT_FALSE(h->find(Query::role("scroll")));
}

}  // namespace
}  // namespace quarro::platform::ui
