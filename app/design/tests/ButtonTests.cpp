// Cards and buttons as drawn: opacity and pressability of busy and disabled buttons, spinners, the pill's
// looks, truncation, the starting pill turning into "Cancel" under the pointer, and whose border is clipped.
#include "DesignTestSupport.hpp"
#include "design/Card.hpp"
#include "design/GhostButton.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/StartingPillButton.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// What a test expects of one button and what was measured, in the same form, so that the two
// compare field by field.
struct Drawn {
  double opacity;
  bool enabled;
  // The number of progress nodes in the whole host, not only inside the button.
  int spinners;
  // Presses caused by one click: 1 for a live button and 0 for one that ignores it.
  int presses;
};

// The button holding `label`, what it shows, and what a click does.
Drawn drawn(View view, const std::string& label, int& presses) {
  HeadlessHost h([&] { return view.modifier(paletteTheme()); }, {400, 120});
  // The button is found by role alone, so the view under test should hold just one.
  auto button = node(h, Query::role("button"));
  // Read before the click, so the looks are those of the untouched button; the last field is
  // filled in below.
  Drawn d{button.opacity, button.enabled, int(h->findAll(Query::role("progress")).size()), 0};
  EXPECT_TRUE(h->find(Query::text(label))) << label;
  // The caller's counter runs on through all its cases, so only the difference belongs to this
  // click.
  int before = presses;
  h->click(Query::role("button"));
  h.settle();
  d.presses = presses - before;
  return d;
}

// Runs a table of buttons through drawn(). A busy pill keeps full opacity but cannot be pressed,
// and a disabled one fades to 0.5; with both set it fades and still spins. The action button fades
// to 0.4 for loading as well as for disabled.
TEST(Buttons, BusyAndDisabledLooks) {
  int presses = 0;
  // Each button in the table shares this counter by reference, so it has to outlive them.
  auto press = [&] { ++presses; };
  struct Case {
    std::string name;
    View view;
    std::string label;
    Drawn expected;
  };
  for (auto& c : std::vector<Case>{
           {"pill",
            PillButton{"Connect", "play.fill", PillButton::Kind::outline(), false, {}, false, {}, press},
            "Connect",
            {1, true, 0, 1}},
           {"busy pill",
            PillButton{"Connect", "play.fill", PillButton::Kind::outline(), true, {}, false, {}, press},
            "Connect",
            {1, false, 1, 0}},
           {"busy pill with its busy title",
            PillButton{
                "Pause", {}, PillButton::Kind::filled(pal().primary), true, "Pausing", false, {}, press},
            "Pausing",
            {1, false, 1, 0}},
           {"disabled pill",
            PillButton{"Connect", {}, PillButton::Kind::outline(), false, {}, true, {}, press},
            "Connect",
            {0.5, false, 0, 0}},
           {"busy and disabled pill",
            PillButton{"Connect", {}, PillButton::Kind::outline(), true, {}, true, {}, press},
            "Connect",
            {0.5, false, 1, 0}},
           {"action", PrimaryActionButton{"Create", false, false, press}, "Create", {1, true, 0, 1}},
           {"loading action",
            PrimaryActionButton{"Create", true, false, press},
            "Create",
            {0.4, false, 1, 0}},
           {"disabled action",
            PrimaryActionButton{"Create", false, true, press},
            "Create",
            {0.4, false, 0, 0}},
           {"primary", PrimaryButton{"Add", {}, {}, "plus", false, {}, false, press}, "Add", {1, true, 0, 1}},
           {"disabled primary",
            PrimaryButton{"Add", {}, {}, "plus", true, {}, false, press},
            "Add",
            {0.5, false, 0, 0}},
           {"ghost", GhostButton{"Cancel", press}, "Cancel", {1, true, 0, 1}},
       }) {
    auto d = drawn(c.view, c.label, presses);
    EXPECT_EQ(d.opacity, c.expected.opacity) << c.name;
    EXPECT_EQ(d.enabled, c.expected.enabled) << c.name;
    EXPECT_EQ(d.spinners, c.expected.spinners) << c.name;
    EXPECT_EQ(d.presses, c.expected.presses) << c.name;
  }
}

// Compares a busy pill, an idle pill and a loading action button in one layout, so that their
// positions and heights can be set against each other.
TEST(Buttons, BusyPillShowsNoSymbolAndSpinnerComesFirst) {
  HeadlessHost h(
      [] {
        return VStack(
                   8,
                   PillButton{"Busy", "play.fill", PillButton::Kind::outline(), true, {}, false, {}, [] {}},
                   PillButton{"Idle", "play.fill", PillButton::Kind::outline(), false, {}, false, {}, [] {}},
                   PrimaryActionButton{"Save", true, false, [] {}})
            .modifier(paletteTheme());
      },
      {300, 200});
  EXPECT_EQ(h->findAll(Query::role("image")).size(), 1u);  // the idle pill's symbol only
  auto spinners = h->findAll(Query::role("progress"));
  // The lines below index the list, so a wrong count has to end the test here.
  ASSERT_EQ(spinners.size(), 2u);
  // Relies on the nodes coming in layout order: the first spinner belongs to the busy pill and the
  // second to the action button.
  EXPECT_LT(spinners[0].frame.x, node(h, Query::text("Busy")).frame.x);
  EXPECT_LT(spinners[1].frame.x, node(h, Query::text("Save")).frame.x);
  EXPECT_EQ(node(h, Query::text("Busy")).frame.height, node(h, Query::text("Idle")).frame.height);
  for (auto& b : h->findAll(Query::role("button"))) {
    // Checks both directions at once: the two pills are exactly 32 high, and the "Save" button
    // must have some other height.
    EXPECT_EQ(b.frame.height == 32, b.text != "Save") << b.text;
  }
}

// Checks the label colour and the drawn shapes of each pill kind. A filled pill draws one shape,
// its fill; the tinted and plain outlines draw two.
TEST(Buttons, PillKindsColourLabelFillAndBorder) {
  struct Case {
    std::string name;
    PillButton::Kind kind;
    Rgba label;
    std::vector<Rgba> shapes;  // fill, then border
  };
  auto& p = pal();
  // The outlined kinds still draw a fill, a fully transparent one, so it is expected ahead of
  // their border.
  Rgba clear = light(Color::clear());
  for (auto& c : std::vector<Case>{
           {"filled", PillButton::Kind::filled(p.success), light(p.primaryContent), {light(p.success)}},
           {"tinted",
            PillButton::Kind::tintedOutline(p.info, p.warning),
            light(p.warning),
            {clear, light(p.info)}},
           {"outline", PillButton::Kind::outline(), light(p.content), {clear, light(p.base300)}},
       }) {
    HeadlessHost h(
        [&] {
          return View(PillButton{"Go", {}, c.kind, false, {}, false, {}, [] {}}).modifier(paletteTheme());
        },
        {200, 80});
    EXPECT_EQ(node(h, Query::text("Go")).color, c.label) << c.name;
    // The comparison includes the order, so a border drawn before the fill would fail.
    EXPECT_EQ(colours(shapesAt(h, node(h, Query::role("button")).frame)), c.shapes) << c.name;
  }
}

// Puts a long title in a button of natural width and a short one in a button that fills, both
// inside a column 220 wide.
TEST(Buttons, PrimaryButtonCutsItsTitleInTheMiddleUnlessItFillsTheWidth) {
  std::string title = "Attach a machine to this workspace and connect to it right away";
  HeadlessHost h(
      [&] {
        return VStack(8, HAlign::leading, PrimaryButton{title, {}, {}, {}, false, "tip", false, [] {}},
                      PrimaryButton{"Short", {}, {}, {}, false, {}, true, [] {}})
            .width(220)
            .modifier(paletteTheme());
      },
      {400, 200});
  auto buttons = h->findAll(Query::role("button"));
  ASSERT_EQ(buttons.size(), 2u);
  // The cut title is still found by its full text, so the node keeps the whole string whatever is
  // drawn.
  auto cut = node(h, Query::text(title)), shortTitle = node(h, Query::text("Short"));
  EXPECT_LE(buttons[0].frame.width, 220);
  EXPECT_NEAR(cut.frame.height, shortTitle.frame.height, 0.5);  // one line, not wrapped
  EXPECT_EQ(buttons[0].tooltip, "tip");
  EXPECT_EQ(buttons[1].frame.width, 220);
  // The remaining 24 points are the button's vertical padding, measured against the title so that
  // the test does not depend on the font's line height.
  EXPECT_EQ(buttons[1].frame.height, shortTitle.frame.height + 24);
}

// Walks one host through four pointer positions. The steps build on each other: the pointer stays
// where the last step left it and the cancel count carries on, so the rows cannot be reordered.
TEST(StartingPillButton, TurnsIntoCancelUnderThePointer) {
  int cancels = 0;
  HeadlessHost h(
      [&] {
        // The text below the pill gives the pointer somewhere to go when it leaves.
        return VStack(20, StartingPillButton{"Starting", [&] { ++cancels; }}, Text("elsewhere"))
            .modifier(paletteTheme());
      },
      {300, 200});
  auto& p = pal();
  struct Step {
    std::string action;
    std::string label;
    int spinners, images;
    bool enabled;
    Rgba text;
    int cancels;
  };
  // "away" performs no action and checks the pill as first drawn. The count is still 1 after
  // "leave" because it is a running total.
  for (auto& s : std::vector<Step>{{"away", "Starting", 1, 0, false, light(p.content), 0},
                                   {"hover", "Cancel", 0, 1, true, light(p.error), 0},
                                   {"click", "Cancel", 0, 1, true, light(p.error), 1},
                                   {"leave", "Starting", 1, 0, false, light(p.content), 1}}) {
    if (s.action == "hover") h->hover(Query::role("button"));
    // A click moves the pointer over the pill first, so the busy form is never the one clicked.
    if (s.action == "click") h->click(Query::role("button"));
    if (s.action == "leave") h->hover(Query::text("elsewhere"));
    // Lets the pointer's effect reach the view before the nodes are read again.
    h.settle();
    auto button = node(h, Query::role("button"));
    EXPECT_EQ(button.text, s.label) << s.action;
    EXPECT_EQ(int(h->findAll(Query::role("progress")).size()), s.spinners) << s.action;
    EXPECT_EQ(int(h->findAll(Query::role("image")).size()), s.images) << s.action;
    EXPECT_EQ(button.enabled, s.enabled) << s.action;
    EXPECT_EQ(button.opacity, 1) << s.action;
    EXPECT_EQ(node(h, Query::text(s.label)).color, s.text) << s.action;
    EXPECT_EQ(cancels, s.cancels) << s.action;
  }
  // Under the pointer: a red outline at 0.6.
  h->hover(Query::role("button"));
  // The loop ended with the pointer away from the pill, which is why it had to return first.
  h.settle();
  auto border = shapesAt(h, node(h, Query::role("button")).frame);
  ASSERT_EQ(border.size(), 2u);
  EXPECT_EQ(border[1].color, light(p.error.opacity(0.6)));
}

// Draws a card and a pill with the same red and checks actual pixels on either side of their left
// edges, since the node tree does not tell which border is clipped.
TEST(Card, BorderShowsWholeWhileAPillClipsItsOwn) {
  auto red = Color::rgb(0xFF0000);
  HeadlessHost h(
      [&] {
        return VStack(40, HAlign::leading, Card{16, red, 4, Text("inside")}.body().width(200),
                      PillButton{
                          "Pill", {}, PillButton::Kind::tintedOutline(red, red), false, {}, false, {}, [] {}})
            .padding(30)
            .frame(300, 240, Alignment::topLeading())
            .modifier(paletteTheme());
      },
      {300, 240});
  auto text = node(h, Query::text("inside"));
  // The card stretches and pads its content at the leading edge.
  EXPECT_EQ(text.frame.x, 30 + 16);
  // Rebuilds the card's frame from its text: 30 of outer padding on the left, the set width of
  // 200, and 16 of inner padding above and below, hence 32 more in height.
  auto card = shapesAt(h, Rect{30, text.frame.y - 16, 200, text.frame.height + 32});
  ASSERT_EQ(card.size(), 2u);
  EXPECT_EQ(card[0].color, light(pal().base200));
  EXPECT_EQ(card[1].color, Rgba::hex(0xFF0000));
  auto pill = node(h, Query::role("button")).frame;
  Pixels px(h);
  // The card's line straddles its edge: half of it lies outside the card.
  EXPECT_EQ(px.at(30 - 1, text.frame.midY()), 0xFF0000u);
  EXPECT_EQ(px.at(30 + 1, text.frame.midY()), 0xFF0000u);
  // The pill's line is clipped with it: nothing outside, half a point inside.
  EXPECT_EQ(px.at(pill.x - 1, pill.midY()), px.at(pill.x - 8, pill.midY()));
  // The pixel 8 to the left of the pill serves as the plain background to compare with.
  EXPECT_NE(px.at(pill.x, pill.midY()), px.at(pill.x - 8, pill.midY()));
}

}  // namespace
}  // namespace quarro::app
