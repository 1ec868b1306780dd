// The setup checklist card and the notices beside it, on the headless host: which buttons each phase
// shows, their looks and tooltips, and the card's picture in light and dark.
#include "apps/ChecklistCard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Phase = AppsChecklist::Phase;

// Sets the phases directly, so the card can be tested in any combination without a workspace state
// that would lead to it.
AppsChecklist phases(Phase install, Phase save, Phase attach) {
  AppsChecklist c;
  c.install = install;
  c.save = save;
  c.attach = attach;
  return c;
}

// Presses per button. The card's callbacks hold a reference to it, so it must outlive the host.
struct Counts {
  int hide = 0, save = 0, attach = 0;
};

// The 12 is the version the save button offers, hence "Save as v12" in the tests. saving is the
// version being written now, and blocked is the reason a save can't start.
ChecklistCard card(AppsChecklist steps, Counts& counts, std::optional<std::int64_t> saving = std::nullopt,
                   std::optional<std::string> blocked = std::nullopt) {
  return ChecklistCard{steps,
                       12,
                       saving,
                       blocked,
                       [&counts] { ++counts.hide; },
                       [&counts] { ++counts.save; },
                       [&counts] { ++counts.attach; }};
}

TEST(ChecklistCard, EachPhaseShowsItsButtons) {
  struct Case {
    const char* name;
    AppsChecklist steps;
    std::optional<std::int64_t> saving;
    std::optional<std::string> blocked;
    // When this is false the opacity and enabled values of the row are not looked at, because
    // there is no button to check.
    bool saveShown;
    double saveOpacity;
    bool saveEnabled;
    double attachOpacity;
    std::string saveLine;
  };
  const std::string idle = "Machines start from a snapshot. Anything you have not saved stays behind.";
  // A later phase dims a button to 0.5 but leaves it usable, while a blocked reason disables the
  // save button. The last row has both and must still read 0.5, not 0.25. A save under way removes
  // the button and puts its own version, v7, in the line, whatever version the button would have
  // offered.
  const Case cases[] = {
      {"nothing yet", phases(Phase::active, Phase::later, Phase::later), std::nullopt, std::nullopt, true,
       0.5, true, 0.5, idle},
      {"ready to save", phases(Phase::done, Phase::active, Phase::later), std::nullopt, std::nullopt, true, 1,
       true, 0.5, idle},
      {"saved", phases(Phase::done, Phase::done, Phase::active), std::nullopt, std::nullopt, false, 1, true,
       1, idle},
      {"saving", phases(Phase::done, Phase::active, Phase::later), 7, std::nullopt, false, 1, true, 0.5,
       "Saving v7. It takes about three minutes, and machines start from it once it is done."},
      {"blocked", phases(Phase::done, Phase::later, Phase::later), std::nullopt,
       "The workspace is paused. Resume it to save its environment.", true, 0.5, false, 0.5, idle},
  };
  for (const auto& c : cases) {
    Counts counts;
    HeadlessHost h([&] { return View(card(c.steps, counts, c.saving, c.blocked)).modifier(paletteTheme()); },
                   {900, 600});
    h.settle();
    EXPECT_TRUE(h->find(Query::text(c.saveLine))) << c.name;
    auto save = h->find(Query::text("Save as v12"));
    // Presence and absence are both checked, so a button left over in the saved or saving row
    // fails the test.
    ASSERT_EQ(save.has_value(), c.saveShown) << c.name;
    if (save) {
      EXPECT_DOUBLE_EQ(save->opacity, c.saveOpacity) << c.name;  // never dimmed twice
      // The click is expected to find the button even when it is disabled, so the counter below is
      // what tells whether the press had an effect.
      EXPECT_TRUE(h->click(Query::text("Save as v12")));
      EXPECT_EQ(counts.save, c.saveEnabled ? 1 : 0) << c.name;
    }
    auto attach = h->find(Query::text("Attach a machine"));
    ASSERT_TRUE(attach) << c.name;
    EXPECT_DOUBLE_EQ(attach->opacity, c.attachOpacity) << c.name;
    EXPECT_TRUE(h->click(Query::text("Attach a machine")));
    // Attaching works in every row, also where the button is dimmed.
    EXPECT_EQ(counts.attach, 1) << c.name;
    EXPECT_TRUE(h->click(Query::label("Hide setup steps")));
    EXPECT_EQ(counts.hide, 1) << c.name;
  }
}

// The card and the notice get the same reason and the same save counter, so one zero at the end
// covers both buttons.
TEST(ChecklistCard, BlockedSaveShowsWhyAsItsTooltip) {
  Counts counts;
  const std::string why = "A snapshot is already being taken.";
  HeadlessHost h(
      [&] {
        std::vector<View> column{
            card(phases(Phase::done, Phase::active, Phase::later), counts, std::nullopt, why),
            UnsavedNotice{"Blender is not in v3. Save the workspace so the next machine you start has it.",
                          "Save as v4", why, [&counts] { ++counts.save; }}};
        return VStack(12, HAlign::leading, column).modifier(paletteTheme());
      },
      {900, 700});
  h.settle();
  for (const char* title : {"Save as v12", "Save as v4"}) {
    bool found = false;
    for (const auto& n : h->allNodes()) {
      // The tooltip has to sit on the disabled button itself, since that is where the pointer
      // rests when someone wonders why it does not react.
      if (n.role == "button" && n.tooltip == why && !n.enabled) found = true;
    }
    EXPECT_TRUE(found) << title;
    h->click(Query::text(title));
  }
  EXPECT_EQ(counts.save, 0);
}

// The small spinner keeps a small control's 16 points in the layout but draws at 0.6 of it, about its
// centre: its ink stays within the middle 10 points.
TEST(SmallSpinner, DrawsAtSixTenthsOfASmallControl) {
  // The 16 point spinner and 12 points of padding on both sides fill the 40 point window exactly,
  // which puts its centre at 20, 20.
  HeadlessHost h(
      [] {
        // White goes behind the spinner and again behind the padding, so any pixel that is not
        // white is ink.
        return View(SmallSpinner{Color::rgb(0x000000)})
            .background(Color::rgb(0xffffff))
            .padding(12)
            .background(Color::rgb(0xffffff));
      },
      {40, 40});
  h.settle();
  // The layout width stays 16 although the drawing is smaller.
  EXPECT_EQ(h->find(Query::role("progress"))->frame.width, 16);
  testing::Pixels pixels(h);
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (pixels.at(x, y) == 0xffffff) continue;
      // Half a point is added to measure from the pixel's centre. Columns and rows 15 to 24 pass:
      // 15.5 is 4.5 from the centre, while 14.5 is 5.5 away. The scaled spinner is 16 × 0.6 = 9.6
      // points wide and fits in those ten.
      const bool middle = std::abs(x + 0.5 - 20) <= 5 && std::abs(y + 0.5 - 20) <= 5;
      ++(middle ? inside : outside);
    }
  // Without this a spinner that drew nothing would pass the check below.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}

// Draws the card ready to save and the card while v8 is being saved, with the notice, the setup
// button and an error banner below, once in light and once in dark.
TEST(ChecklistCard, Showcase) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  Counts counts;
  auto page = [&] {
    std::vector<View> column{
        card(phases(Phase::done, Phase::active, Phase::later), counts),
        card(phases(Phase::working, Phase::done, Phase::active), counts, 8),
        HStack(12, VAlign::center,
               {UnsavedNotice{
                    "Blender and CUDA toolkit are not in v3. Save the workspace so the next machine you "
                    "start has them.",
                    "Save as v4", std::nullopt, [] {}},
                ShowSetupButton{[] {}}}),
        EnvironmentReader([](const Environment& env) {
          // The banner takes plain colours, so they are read from the environment while building.
          // Picked outside, they would not follow the host's appearance.
          auto& p = palette(env);
          return View(Banner{"Couldn't start installing.", p.error, p.deletingBg});
        })};
    return VStack(16, HAlign::leading, column)
        .padding(24)
        .fillWidth(Alignment::leading())
        .modifier(paletteTheme());
  };
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    // Both hosts use the same page function, so the appearance is the one difference between the
    // two pictures.
    HeadlessHost h(page, {1280, 800}, appearance);
    h.settle();
    auto file = folder / (std::string("apps-checklist-") + name + ".png");
    EXPECT_TRUE(h->writePng(file.string()));
  }
}

}  // namespace
}  // namespace quarro::app
