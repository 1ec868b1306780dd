// The application card on the headless host: which button each row state gives, when it is blocked or
// busy, the chip's tone and icon, the hint cut to one line, and the card's picture in light and dark.
#include "apps/AppCard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "design/Palette.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// Every card is given this hint, capable or not, so the tests can tell that it appears as a
// tooltip only on a blocked button.
const std::string kWhy = "Resume the workspace to install apps.";

// An absent state means no row at all, which is not the same as a row with an unknown state.
// Actions are appended to got by reference, so the vector must outlive the card and the host
// showing it.
AppCard card(std::optional<std::string> state, bool capable, bool busy, std::vector<AppCardAction>& got,
             std::optional<std::string> chip = "Chip") {
  std::optional<AppRow> row;
  if (state) row = AppRow{.id = "blender", .name = "Blender", .state = *state};
  return AppCard{.app = CatalogApp{.id = "blender", .name = "Blender", .summary = "3D creation suite"},
                 .row = row,
                 .hint = "About 1.2 GB download",
                 .logoUrl = std::nullopt,
                 .chipTitle = chip,
                 .capable = capable,
                 .capabilityHint = kWhy,
                 .busy = busy,
                 .onAction = [&got](AppCardAction a) { got.push_back(a); }};
}

// Gives the first button found. The tests take a card to have one at the most, so an empty result
// stands for a card without an action.
std::optional<NodeInfo> button(HeadlessHost& h) {
  for (auto& n : h->allNodes())
    if (n.role == "button") return n;
  return std::nullopt;
}

TEST(AppCard, EachRowStateGivesItsButton) {
  struct Case {
    std::optional<std::string> state;
    const char* label;  // none when no button
    AppCardAction action;
    bool needsBox;
  };
  // The last state is not one the row type knows and must act like unknown. needsBox marks the
  // actions that are blocked when the workspace is not capable; cancel and log stay usable. Where
  // the label is null the action is a filler and is never compared.
  const Case cases[] = {
      {std::nullopt, "Install", AppCardAction::install, true},
      {"installing", "Cancel", AppCardAction::cancel, false},
      {"queued", nullptr, {}, false},
      {"failed", "View log", AppCardAction::log, false},
      {"unsaved", nullptr, {}, false},
      {"saved", nullptr, {}, false},
      {"update", "Update", AppCardAction::update, true},
      {"installed", nullptr, {}, false},
      {"unknown", "Check again", AppCardAction::check, true},
      {"rebooting", "Check again", AppCardAction::check, true},
  };
  for (const auto& c : cases) {
    for (bool capable : {true, false}) {
      const std::string name = c.state.value_or("no row") + (capable ? " capable" : " not capable");
      std::vector<AppCardAction> got;
      HeadlessHost h([&] { return View(card(c.state, capable, false, got)).modifier(paletteTheme()); },
                     {400, 300});
      h.settle();
      EXPECT_TRUE(h->find(Query::text("About 1.2 GB download"))) << name;
      auto b = button(h);
      // Checks both directions, a button where a label is expected and none elsewhere. The
      // continue after it also keeps a null label out of the text queries.
      ASSERT_EQ(b.has_value(), c.label != nullptr) << name;
      if (!b) continue;
      EXPECT_TRUE(h->find(Query::text(c.label))) << name;
      // An update row on a workspace that is not capable is blocked: half opacity, the hint as
      // tooltip and no action from a click. A failed row there stays enabled, and its click
      // records log.
      const bool blocked = c.needsBox && !capable;
      EXPECT_EQ(b->enabled, !blocked) << name;
      EXPECT_DOUBLE_EQ(b->opacity, blocked ? 0.5 : 1) << name;
      EXPECT_EQ(b->tooltip.value_or(""), blocked ? kWhy : "") << name;
      // The click is sent to blocked buttons too, to show that it leaves got empty.
      h->click(Query::text(c.label));
      EXPECT_EQ(got, blocked ? std::vector<AppCardAction>{} : std::vector<AppCardAction>{c.action}) << name;
    }
  }
}

// Being busy disables the button even on a capable workspace, but the tooltip still depends on
// capability alone. Busy and capable gives no tooltip, busy and not capable gives the hint.
TEST(AppCard, BusyButtonSpinsDisabledAndKeepsABlockedTooltip) {
  for (bool capable : {true, false}) {
    std::vector<AppCardAction> got;
    HeadlessHost h([&] { return View(card(std::nullopt, capable, true, got)).modifier(paletteTheme()); },
                   {400, 300});
    h.settle();
    EXPECT_FALSE(h->find(Query::text("Install")));
    auto b = button(h);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->enabled);
    EXPECT_DOUBLE_EQ(b->opacity, 0.5);
    EXPECT_EQ(b->tooltip.value_or(""), capable ? "" : kWhy);
    // The label is gone while the button is busy, so it has to be found by its role.
    h->click(Query::role("button"));
    EXPECT_TRUE(got.empty());
  }
}

TEST(AppCard, ChipShowsOnlyForARowWithATitleInItsStateTone) {
  const auto& p = Palette::standard();
  struct Case {
    std::optional<std::string> state;
    std::optional<std::string> chip;
    std::optional<Color> tone;  // none when no chip
  };
  // The first two cases lack a row or a title and expect no chip. A state the card does not know
  // takes the muted tone, as queued and installed do.
  const Case cases[] = {
      {std::nullopt, "Installed", std::nullopt},
      {"installed", std::nullopt, std::nullopt},
      {"installing", "Installing", p.infoText},
      {"update", "Update available", p.infoText},
      {"queued", "Queued", p.muted},
      {"installed", "Installed", p.muted},
      {"whatever", "Unknown", p.muted},
      {"failed", "Failed", p.error},
      {"unsaved", "Not saved", p.warning},
      {"saved", "In v3", p.success},
  };
  for (const auto& c : cases) {
    const std::string name = c.state.value_or("no row");
    std::vector<AppCardAction> got;
    HeadlessHost h([&] { return View(card(c.state, true, false, got, c.chip)).modifier(paletteTheme()); },
                   {400, 300});
    h.settle();
    auto chip = c.chip ? h->find(Query::text(*c.chip)) : std::nullopt;
    if (c.chip && c.state == std::nullopt) {
      EXPECT_FALSE(chip) << name;
    }
    // Stops the case on a mismatch either way, so past the next line both the chip and its
    // expected tone exist.
    ASSERT_EQ(chip.has_value(), c.tone.has_value()) << name;
    if (!chip) continue;
    ASSERT_TRUE(chip->color) << name;
    // The host is made without naming an appearance, so the expected tone is resolved for light.
    EXPECT_EQ(*chip->color, c.tone->resolve(Appearance::light)) << name;
    // the warning triangle is the one symbol on a card whose logo has not loaded
    EXPECT_EQ(h->findAll(Query::role("image")).size(), c.state == "failed" ? 1u : 0u) << name;
  }
}

TEST(AppCard, LongHintStaysOnOneLine) {
  std::vector<AppCardAction> got;
  auto c = card(std::nullopt, true, false, got);
  // 110 characters, the first 40 without a break, are far too wide for the 300 wide host, so the
  // hint must either be cut or wrap.
  c.hint = std::string(40, 'x') + " download after everything else it needs is installed on the workspace";
  HeadlessHost h([&] { return View(c).modifier(paletteTheme()); }, {300, 300});
  h.settle();
  // The node is found by the whole text even though the card cuts what it draws.
  auto hint = h->find(Query::text(c.hint));
  ASSERT_TRUE(hint);
  // A height under 20 stands for one line; the row test below takes more than 20 as two.
  EXPECT_LT(hint->frame.height, 20);
  auto b = button(h);
  ASSERT_TRUE(b);
  // The cut must come before the button starts, not underneath it.
  EXPECT_LE(hint->frame.x + hint->frame.width, b->frame.x);
}

// Cards share the rows of the catalogue's grid: whatever their button (boxed, text or none) and a summary of
// one line or two, the cards of a row end together.
TEST(AppCard, CardsOfOneRowEndTogether) {
  std::vector<AppCardAction> got;
  // One boxed button, one text button and two cards without any; the last gets a summary long
  // enough to wrap, so both causes of uneven height are present.
  std::vector<AppCard> cards{card(std::nullopt, true, false, got), card("installing", true, false, got),
                             card("installed", true, false, got), card("installed", true, false, got)};
  cards[3].app.summary = "A suite for 3D modelling, rigging, animation, simulation and rendering";
  HeadlessHost h(
      [&] {
        std::vector<View> columns;
        // With no spacing in the stack, each end text sits right under its card, so its top edge
        // marks where the card ends. Four columns of 260 and three gaps of 16 take 1088 of the
        // 1200 available, so nothing is squeezed.
        for (std::size_t i = 0; i < cards.size(); ++i)
          columns.push_back(VStack(0, HAlign::leading, View(cards[i]), Text("end " + std::to_string(i)))
                                .frame(260, std::nullopt, Alignment::top()));
        return HStack(16, VAlign::top, std::move(columns)).modifier(paletteTheme());
      },
      {1200, 600});
  h.settle();
  auto summary = h->find(Query::text(cards[3].app.summary));
  ASSERT_TRUE(summary);
  // Without a wrapped summary the comparison below would prove less, so the wrap is checked first.
  EXPECT_GT(summary->frame.height, 20);  // two lines
  auto first = h->find(Query::text("end 0"));
  ASSERT_TRUE(first);
  for (std::size_t i = 1; i < cards.size(); ++i) {
    auto end = h->find(Query::text("end " + std::to_string(i)));
    ASSERT_TRUE(end);
    // Half a unit is allowed for rounding in the layout.
    EXPECT_NEAR(end->frame.y, first->frame.y, 0.5) << i;
  }
}

// Writes one picture for each appearance and checks only that the writing worked; the pictures are
// not compared with anything.
TEST(AppCard, Showcase) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  std::vector<AppCardAction> got;
  // Called by each host to build its page, so the light and dark pictures show the same six cards
  // in two rows of three.
  auto page = [&] {
    std::vector<View> cards{card(std::nullopt, true, false, got),
                            card("installing", true, false, got, "Installing"),
                            card("failed", true, false, got, "Failed"),
                            card("saved", true, false, got, "In v3"),
                            card("update", false, false, got, "Update available"),
                            card(std::nullopt, true, true, got)};
    std::vector<View> rows{HStack(16, VAlign::top, {cards[0], cards[1], cards[2]}),
                           HStack(16, VAlign::top, {cards[3], cards[4], cards[5]})};
    return VStack(16, HAlign::leading, rows)
        .padding(24)
        .fillWidth(Alignment::leading())
        .modifier(paletteTheme());
  };
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    HeadlessHost h(page, {1280, 800}, appearance);
    h.settle();
    auto file = folder / (std::string("apps-card-") + name + ".png");
    EXPECT_TRUE(h->writePng(file.string()));
  }
}

}  // namespace
}  // namespace quarro::app
