// The organization dialog kit on the headless host: what a click on the dim, the margin and the card does,
// Escape and Cancel while busy, the primary button's states, the 80-character field, and the ticks of the
// checklist and the radio list.
#include "design/tests/DesignTestSupport.hpp"
#include "orgs/DimmedOverlay.hpp"
#include "orgs/OrgChecklist.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// The dialog is shown for as long as an item is set, and the id ends up in the title, so a test
// can tell which item is showing.
struct Item {
  std::string id;
};

// A value the host watches, so writes through its binding rebuild the views.
template <class T>
struct Held : ObservableObject {
  Published<T> value{*this};
};

// Writes to item and busy rebuild the views because they are published. primaryDisabled is a plain
// field, so it has to be set before the host is built.
struct KitState : ObservableObject {
  Published<std::optional<Item>> item{*this};
  Published<bool> busy{*this, false};
  bool primaryDisabled = false;
  int pagePresses = 0, cancels = 0, primaries = 0;
};

// The button fills the page behind the dialog, so a click that gets through anywhere is counted in
// pagePresses. The callbacks hold s by reference, so the state must outlive the host.
View kitPage(KitState& s) {
  auto page = Button([&s] { ++s.pagePresses; }, Text("Page button").fill()).fill();
  return orgDialog<Item>(page, s.item.binding(), 440,
                         [&s](const Item& item) -> View {
                           return OrgDialogCard{.title = "Dialog " + item.id,
                                                .subtitle = "A subtitle",
                                                .primaryTitle = "Go",
                                                .primaryDisabled = s.primaryDisabled,
                                                .busy = s.busy.get(),
                                                .onCancel = [&s] { ++s.cancels; },
                                                .onPrimary = [&s] { ++s.primaries; },
                                                .content = {Text("Row one"), Text("Row two")}};
                         })
      .modifier(paletteTheme());
}

// Presses and releases at one point, for places such as the dim or the padding that have no text
// to look up.
void clickAt(HeadlessHost& h, Point p) {
  h->handle(MouseDown{p});
  h->handle(MouseUp{p});
  h.settle();
}

// The card: the smallest shape around the dialog's title.
Rect cardFrame(HeadlessHost& h, const std::string& title = "Dialog one") {
  auto t = node(h, Query::text(title)).frame;
  std::optional<Rect> best;
  // Other shapes, such as the dim, can surround the title too, so the one with the smallest area
  // is taken. When none does, the result is an empty rectangle, and the checks on width and
  // position fail.
  for (auto& s : h->findAll(Query::role("shape"))) {
    auto f = s.frame;
    bool around = f.x <= t.x && f.y <= t.y && f.maxX() >= t.maxX() && f.maxY() >= t.maxY();
    if (around && (!best || f.width * f.height < best->width * best->height)) best = f;
  }
  return best.value_or(Rect{});
}

TEST(OrgDialog, ClicksOnTheDimTheMarginAndTheCard) {
  KitState s;
  HeadlessHost h([&] { return kitPage(s); }, {800, 600});
  // Shows that the page hears clicks while no dialog is up; the count must then stay at one
  // through all the cases.
  h->click(Query::text("Page button"));
  EXPECT_EQ(s.pagePresses, 1);

  struct Case {
    std::string name;
    std::function<Point(Rect card)> where;
    bool dismisses;
  };
  // The points are taken from the measured card: 10 points left of it is halfway into the margin,
  // and 8 points in from its corner is within the 24-point padding.
  for (auto& c : std::vector<Case>{
           {"far outside",
            [](Rect) {
              return Point{10, 10};
            },
            true},
           {"in the 20-point margin",
            [](Rect r) {
              return Point{r.x - 10, r.y + r.height / 2};
            },
            true},
           {"on the card's padding",
            [](Rect r) {
              return Point{r.x + 8, r.y + 8};
            },
            false},
           {"between the rows",
            [](Rect r) {
              return Point{r.x + r.width - 30, r.y + r.height / 2};
            },
            false},
       }) {
    // Set again for each case, because a dismissing click has cleared it.
    s.item = Item{"one"};
    h.settle();
    auto card = cardFrame(h);
    EXPECT_EQ(card.width, 440) << c.name;
    clickAt(h, c.where(card));
    EXPECT_EQ(!s.item->has_value(), c.dismisses) << c.name;
    EXPECT_EQ(s.pagePresses, 1) << c.name;  // the page never hears a click while a dialog shows
  }
  // The last case leaves the dialog open, so it is closed here before the page is clicked again.
  s.item = std::nullopt;
  h.settle();
  EXPECT_FALSE(h->find(Query::text("Dialog one")));
  h->click(Query::text("Page button"));
  EXPECT_EQ(s.pagePresses, 2);
}

TEST(OrgDialog, CoversTheWholeWindowWhicheverViewItIsAppliedTo) {
  KitState s;
  s.item = Item{"one"};
  int sidebar = 0;
  HeadlessHost h(
      [&] {
        return HStack(0, Button([&] { ++sidebar; }, Text("Sidebar").fillHeight()).width(200), kitPage(s));
      },
      {1000, 600});
  // The card is centred in the window at x = 280. Centred in the page beside the 200-point
  // sidebar, it would be at 200 + (800 - 440) / 2 = 380.
  EXPECT_EQ(cardFrame(h).x, (1000 - 440) / 2.0);
  // The sidebar lies under the dim: the click dismisses the dialog and presses nothing.
  clickAt(h, {100, 300});
  EXPECT_EQ(sidebar, 0);
  EXPECT_FALSE(s.item.get());
  h->click(Query::text("Sidebar"));
  EXPECT_EQ(sidebar, 1);
}

TEST(OrgDialog, NarrowPagesNarrowTheCardAndItemsReplaceInPlace) {
  KitState s;
  s.item = Item{"one"};
  HeadlessHost h([&] { return kitPage(s); }, {400, 600});
  // The 400-point window less a 20-point margin on each side leaves 360, which is under the 440
  // asked for.
  EXPECT_EQ(cardFrame(h).width, 360);
  // One item replaces the other with no empty state between them, and the dialog must show the new
  // content.
  s.item = Item{"two"};
  h.settle();
  EXPECT_TRUE(h->find(Query::text("Dialog two")));
  EXPECT_FALSE(h->find(Query::text("Dialog one")));
}

TEST(OrgDialog, EscapeAndCancelWorkWhileBusyButThePrimaryDoesNot) {
  struct Case {
    bool busy, primaryDisabled, primaryEnabled;
  };
  // All four combinations: the primary button is enabled only when the dialog is neither busy nor
  // disabled.
  for (auto c : std::vector<Case>{
           {false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}}) {
    // Fresh state and a fresh host for each case, so the counters start at zero and
    // primaryDisabled is set before the first build.
    KitState s;
    s.busy = c.busy;
    s.primaryDisabled = c.primaryDisabled;
    s.item = Item{"one"};
    HeadlessHost h([&] { return kitPage(s); }, {800, 600});
    auto go = node(h, Query::text("Go"));
    EXPECT_EQ(go.enabled, c.primaryEnabled) << c.busy << c.primaryDisabled;
    EXPECT_EQ(go.opacity, c.primaryEnabled ? 1 : 0.5);
    h->click(Query::text("Go"));
    // A click on the disabled button is made all the same and must not reach onPrimary.
    EXPECT_EQ(s.primaries, c.primaryEnabled ? 1 : 0);
    h->click(Query::text("Cancel"));
    EXPECT_EQ(s.cancels, 1);
    EXPECT_TRUE(s.item.get());  // Cancel leaves closing to the presenter
    // Escape clears the item through the binding, with no help from the presenter, and does so
    // while busy too.
    h->pressKey(Key::escape);
    h.settle();
    EXPECT_FALSE(s.item.get());
  }
  // Busy ending re-enables the primary button.
  KitState s;
  s.busy = true;
  s.item = Item{"one"};
  HeadlessHost h([&] { return kitPage(s); }, {800, 600});
  EXPECT_FALSE(node(h, Query::text("Go")).enabled);
  // Written while the host is running, so the button has to follow the published value without the
  // dialog being opened again.
  s.busy = false;
  h.settle();
  EXPECT_TRUE(node(h, Query::text("Go")).enabled);
}

TEST(OrgDialogCard, LayoutAndError) {
  KitState s;
  s.item = Item{"one"};
  HeadlessHost h(
      [&] {
        return orgDialog<Item>(Rectangle().fill(Color::white()), s.item.binding(), 440,
                               [](const Item&) -> View {
                                 return OrgDialogCard{.title = "Delete Acme",
                                                      .subtitle = "Subtitle",
                                                      .primaryTitle = "Delete organization",
                                                      .primaryColor = pal().error,
                                                      .error = "The name does not match.",
                                                      .content = {Text("Entry")}};
                               })
            .modifier(paletteTheme());
      },
      {800, 600}, Appearance::dark);
  // Positions are checked relative to the card, so the test does not depend on where the card lies
  // in the window.
  auto card = cardFrame(h, "Delete Acme");
  auto title = node(h, Query::text("Delete Acme")), subtitle = node(h, Query::text("Subtitle"));
  auto entry = node(h, Query::text("Entry")), error = node(h, Query::text("The name does not match."));
  auto cancel = node(h, Query::text("Cancel")), primary = node(h, Query::text("Delete organization"));
  EXPECT_EQ(title.frame.x - card.x, 24);
  EXPECT_EQ(title.frame.y - card.y, 24);
  EXPECT_EQ(subtitle.frame.y, title.frame.maxY() + 6);
  EXPECT_EQ(entry.frame.y, subtitle.frame.maxY() + 16);
  EXPECT_EQ(error.frame.y, entry.frame.maxY() + 16);
  EXPECT_EQ(error.color, dark(pal().error));
  EXPECT_EQ(title.color, dark(pal().content));
  EXPECT_EQ(subtitle.color, dark(pal().muted));
  EXPECT_LT(cancel.frame.x, primary.frame.x);
  EXPECT_NEAR(card.maxX() - 24 - 16, primary.frame.maxX(), 1);  // the button's own 16-point side padding
  // The query finds the label, not the button, so its frame is widened by the 16-point side
  // padding and 12 points above and below to reach the button's background.
  auto fills = shapesAt(h, Rect{primary.frame.x - 16, primary.frame.y - 12, primary.frame.width + 32,
                                primary.frame.height + 24});
  ASSERT_FALSE(fills.empty());
  // The primary colour passed in must be the button's fill, in its dark variant as the host runs
  // in dark appearance.
  EXPECT_EQ(fills.front().color, dark(pal().error));
}

TEST(OrgTextField, KeepsEightyCharacters) {
  std::string text;
  HeadlessHost h(
      [&] {
        return View(OrgTextField{"Name", Binding<std::string>::to(text), false})
            .width(300)
            .modifier(paletteTheme());
      },
      {400, 100});
  h->click(Query::role("textField"));
  // One short of the limit, so "b" is the 80th character and is kept, and "c" is dropped.
  std::string seventyNine(79, 'a');
  h->typeText(seventyNine);
  h->typeText("b");
  h->typeText("c");  // the 81st
  h.settle();
  EXPECT_EQ(text, seventyNine + "b");

  text.clear();
  h.settle();
  // Text that is too long is cut to its first 80 characters, not refused as a whole.
  h.clipboard().setText(std::string(100, 'x'));
  KeyDown paste;
  paste.key = Key::character;
  paste.character = 'v';
  paste.modifiers = Modifiers::control;
  h->handle(paste);
  h.settle();
  EXPECT_EQ(text, std::string(80, 'x'));

  // A thumb with a skin tone is two code points and eight bytes, but one character.
  std::string thumbs;
  for (int i = 0; i < 90; ++i) thumbs += "\U0001F44D\U0001F3FD";
  // Tests the binding without a field. Of 90 thumbs the first 80 must be left, which is 640 bytes;
  // a limit of 80 bytes would leave 10 of them, and one of 80 code points would leave 40.
  OrgTextField::capped(Binding<std::string>::to(text)).set(thumbs);
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "\U0001F44D\U0001F3FD";
  EXPECT_EQ(text, eighty);
}

TEST(OrgTextField, InvalidOutline) {
  for (bool invalid : {false, true}) {
    std::string text;
    HeadlessHost h(
        [&] {
          return View(OrgTextField{"Name", Binding<std::string>::to(text), invalid}).modifier(paletteTheme());
        },
        {400, 100});
    auto field = node(h, Query::role("textField"));
    // The field's frame is the inner text area, so it is widened by 12 points at the sides and 10
    // above and below to match the box around it.
    auto box = shapesAt(
        h, Rect{field.frame.x - 12, field.frame.y - 10, field.frame.width + 24, field.frame.height + 20});
    // Must stop the test on failure, because both entries are indexed next: the fill first, then
    // the outline. The outline alone changes colour when the field is invalid.
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0].color, light(pal().base100));
    EXPECT_EQ(box[1].color, light(invalid ? pal().error : pal().base300));
  }
}

// The colours of the 16-point tick box in front of a row's title: its fill, then its outline.
std::vector<Rgba> box(HeadlessHost& h, const std::string& title) {
  auto t = node(h, Query::text(title));
  std::vector<Rgba> out;
  // Finds the box by geometry: 16 by 16, ending 10 points before the title, with its centre within
  // 2 points of the title's. That keeps the boxes of other rows out.
  for (auto& s : h->findAll(Query::role("shape")))
    if (s.frame.width == 16 && s.frame.height == 16 && s.frame.maxX() + 10 == t.frame.x &&
        std::abs(s.frame.y + 8 - (t.frame.y + t.frame.height / 2)) < 2)
      out.push_back(s.color.value_or(Rgba{}));
  return out;
}

TEST(OrgChecklist, TicksLockedRowsAndKeepsUnknownIds) {
  Held<std::set<std::string>> held;
  // An id that belongs to no row. Each step must leave it in the set, so a toggle has to change
  // the existing selection and not rebuild it from the rows.
  held.value = {"gone"};
  HeadlessHost h(
      [&] {
        return View(OrgChecklist{{{"o", "Owner row", "every workspace", false, true},
                                  {"a", "Alpha", "alpha@acme.test", true, false},
                                  {"b",
                                   "A rather long title that cannot possibly fit on the one line it has",
                                   {},
                                   false,
                                   false}},
                                 held.value.binding()})
            .width(360)
            .modifier(paletteTheme());
      },
      {400, 300});
  struct Step {
    std::string click;
    std::set<std::string> selected;
    std::vector<Rgba> alpha;  // fill, then outline
  };
  auto primary = light(pal().primary), subtle = light(pal().subtle), clear = Rgba{0, 0, 0, 0};
  std::vector<Rgba> unticked{clear, subtle}, ticked{primary, clear};
  // The first step clicks nothing and checks the starting state. The second clicks the locked row,
  // which must change nothing, and the last two tick Alpha and untick it again.
  for (auto& s : std::vector<Step>{{"", {"gone"}, unticked},
                                   {"Owner row", {"gone"}, unticked},
                                   {"Alpha", {"gone", "a"}, ticked},
                                   {"Alpha", {"gone"}, unticked}}) {
    if (!s.click.empty()) h->click(Query::text(s.click));
    h.settle();
    EXPECT_EQ(held.value.get(), s.selected) << s.click;
    EXPECT_EQ(box(h, "Alpha"), s.alpha) << s.click;
    // The owner's id is never in the selection, so the tick comes from the row being locked.
    EXPECT_EQ(box(h, "Owner row"), (std::vector<Rgba>{subtle, clear})) << s.click;  // locked: ticked and grey
  }
  auto trailing = node(h, Query::text("alpha@acme.test"));
  EXPECT_EQ(trailing.color, light(pal().subtle));
  auto longTitle =
      node(h, Query::text("A rather long title that cannot possibly fit on the one line it has"));
  // A height under 20 points means the title stayed on one line instead of wrapping.
  EXPECT_LT(longTitle.frame.height, 20);
  // The long title is in the last row, so its button is the last one found. The title must end at
  // least 22 points before the row does.
  auto row = h->findAll(Query::role("button")).back();
  EXPECT_LE(longTitle.frame.maxX(), row.frame.maxX() - 14 - 8);
}

TEST(OrgRadioList, ChoosesOne) {
  Held<std::optional<std::string>> held;
  auto& selected = held.value;
  HeadlessHost h(
      [&] {
        return View(OrgRadioList{{{"a", "Bea Lund", "Member"}, {"b", "Cal Reyes", "Owner"}},
                                 held.value.binding()})
            .width(360)
            .modifier(paletteTheme());
      },
      {400, 200});
  // Counts the marks of chosen rows: a shape 7 points wide in the primary colour.
  auto dots = [&] {
    int n = 0;
    for (auto& s : h->findAll(Query::role("shape")))
      if (s.frame.width == 7 && s.color == light(pal().primary)) ++n;
    return n;
  };
  EXPECT_EQ(dots(), 0);
  h->click(Query::text("Cal Reyes"));
  h.settle();
  EXPECT_EQ(selected.get(), "b");
  EXPECT_EQ(dots(), 1);
  // A second click on the chosen row keeps it chosen; unlike in the checklist, a click does not
  // take the choice back.
  h->click(Query::text("Cal Reyes"));
  h.settle();
  EXPECT_EQ(selected.get(), "b");
  h->click(Query::text("Member"));  // the whole row answers
  h.settle();
  EXPECT_EQ(selected.get(), "a");
}

TEST(OrgBulletBox, OneBulletPerLine) {
  HeadlessHost h(
      [] {
        return View(OrgBulletBox{{"First line", "Second line"}}).width(300).modifier(paletteTheme());
      },
      {400, 200});
  // Two lines must give two bullet characters, each a text of its own, separate from the line it
  // belongs to.
  EXPECT_EQ(h->findAll(Query::text("\u2022")).size(), 2u);
  auto first = node(h, Query::text("First line")), second = node(h, Query::text("Second line"));
  // The 10-point gap is measured from the bottom of one line to the top of the next.
  EXPECT_EQ(second.frame.y - first.frame.maxY(), 10);
  EXPECT_EQ(first.color, light(pal().content));
}

}  // namespace
}  // namespace quarro::app
