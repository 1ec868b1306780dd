// Presentations: sheets, alerts, popovers, modal overlays and menus; which layer takes keys and clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PngPixels.hpp"
#include "Shown.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"
#include "quarro/platform/ui/WindowOverlay.hpp"

namespace quarro::platform::ui {
namespace {

TEST(Presentation, ShownFromInsideGeometryReader) {
  // A page wrapped in a geometry reader still presents its alerts, sheets and overlays.
  struct Case {
    const char* name;
    // Takes the page and the flag that shows the layer, and returns the page with that layer
    // attached, so one test body serves the three kinds.
    std::function<View(View, Binding<bool>)> present;
    const char* shownText;
  };
  std::vector<Case> cases{
      {"alert",
       [](View v, Binding<bool> b) {
         return v.alert("Action failed", b, {AlertButton{"OK", ButtonRole::cancel, {}}});
       },
       "Action failed"},
      {"sheet", [](View v, Binding<bool> b) { return v.sheet(b, [] { return Text("in sheet"); }); },
       "in sheet"},
      {"overlay",
       [](View v, Binding<bool> b) { return v.modalOverlay(b, [] { return Text("in overlay"); }); },
       "in overlay"},
  };
  for (auto& c : cases) {
    bool shown = true;
    HeadlessHost h(
        [&] {
          // The presentation is attached inside the reader's closure, so it comes into being when
          // the reader builds its content for a size, not with the outer view.
          return GeometryReader([&](Size) { return c.present(Text("page"), Binding<bool>::to(shown)); });
        },
        {400, 300});
    EXPECT_TRUE(h->find(Query::text(c.shownText))) << c.name;
    // A new size goes through the reader again, and the layer has to survive that with its flag
    // still true.
    h->setSize({500, 300});
    h.settle();
    EXPECT_TRUE(h->find(Query::text(c.shownText))) << c.name << " after resize";
  }
}

TEST(Presentation, KeysGoToTheTopmostLayerFirst) {
  // A field with focus in an overlay closes it on Escape and takes typing, but not while an alert
  // stands above it.
  bool overlay = true, alert = false;
  int overlayExits = 0;
  std::string text;
  HeadlessHost h(
      [&] {
        return Text("page").frame(400, 300).modalOverlay(Binding<bool>::to(overlay), [&] {
          return TextField("Name", Binding<std::string>::to(text))
              .frame(200, std::nullopt)
              .onExitCommand([&] {
                ++overlayExits;
                overlay = false;
              })
              .alert("Name taken", Binding<bool>::to(alert), {AlertButton{"OK", ButtonRole::cancel, {}}});
        });
      },
      {400, 300});
  // The click gives the field focus. It is not repeated later, so the typing after the alert
  // closes also shows that focus was kept or restored.
  h->click(Query::role("textField"));
  // The flag is a plain bool that tells nobody about its change. The "a" typed next reaches the
  // field, since the alert is not up yet, and the rebuild it causes brings the alert in.
  alert = true;
  h->typeText("a");  // any change rebuilds
  h.settle();
  ASSERT_TRUE(h->find(Query::text("Name taken")));
  // Typing under the alert does not reach the field.
  h->typeText("b");
  EXPECT_EQ(text, "a");
  // The alert is the top layer and takes this Escape. The exit command must not run as well, or
  // one key press would close two layers.
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(alert);
  EXPECT_EQ(overlayExits, 0);
  // With the alert gone the field takes typing again: "b" was dropped, so "c" makes the text "ac".
  h->typeText("c");
  EXPECT_EQ(text, "ac");
  EXPECT_TRUE(overlay);
  // Now the overlay is on top, so the same key reaches the field's exit command, which clears the
  // overlay's flag itself.
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_EQ(overlayExits, 1);
}

TEST(Presentation, ReturnPressesTheAlertsDefaultButton) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, ButtonRole>> buttons;
    std::string pressed;  // empty: Return does nothing and the alert stays
  };
  // Return presses a lone button even when its role is cancel, and prefers a plain button to a
  // cancel button listed before it. With a destructive button and a cancel button it presses
  // neither, so a stray Return cannot delete.
  std::vector<Case> cases{
      {"lone cancel OK", {{"OK", ButtonRole::cancel}}, "OK"},
      {"plain before cancel", {{"Cancel", ButtonRole::cancel}, {"Save", ButtonRole::none}}, "Save"},
      {"destructive and cancel", {{"Delete", ButtonRole::destructive}, {"Cancel", ButtonRole::cancel}}, ""},
  };
  for (auto& c : cases) {
    bool shown = true;
    std::string ran;
    std::vector<AlertButton> buttons;
    for (auto& [title, role] : c.buttons)
      buttons.push_back(AlertButton{title, role, [&ran, t = std::string(title)] { ran = t; }});
    HeadlessHost h([&] { return Text("page").alert("Sure?", Binding<bool>::to(shown), buttons); },
                   {400, 300});
    h->pressKey(Key::returnKey);
    h.settle();
    EXPECT_EQ(ran, c.pressed) << c.name;
    // An empty expected title means that nothing ran, so the flag stays true and the alert is
    // still found. Otherwise the press must clear both.
    EXPECT_EQ(shown, c.pressed.empty()) << c.name;
    EXPECT_EQ(h->find(Query::text("Sure?")).has_value(), c.pressed.empty()) << c.name;
  }
}

TEST(Presentation, AlertAbsorbsClicksAndEscapeRunsCancel) {
  bool shown = true;
  int pageTaps = 0, cancels = 0, deletes = 0;
  HeadlessHost h(
      [&] {
        return Button("Page", [&] { ++pageTaps; })
            .frame(400, 300)
            .alert("Delete workspace?", Binding<bool>::to(shown),
                   {AlertButton{"Delete", ButtonRole::destructive, [&] { ++deletes; }},
                    AlertButton{"Cancel", ButtonRole::cancel, [&] { ++cancels; }}},
                   "This cannot be undone.");
      },
      {400, 300});
  ASSERT_TRUE(h->find(Query::text("Delete workspace?")));
  EXPECT_TRUE(h->find(Query::text("This cannot be undone.")));
  // The page's button fills the whole 400 by 300 window, so a press at (5, 5) would count as a
  // page tap if the alert let it through.
  h->handle(MouseDown{{5, 5}});
  h->handle(MouseUp{{5, 5}});
  EXPECT_EQ(pageTaps, 0);
  // Escape runs the cancel button's action and takes the alert down. The action just counts, so it
  // is the alert that clears the flag.
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(shown);
  EXPECT_FALSE(h->find(Query::text("Delete workspace?")));
  EXPECT_EQ(deletes, 0);
}

TEST(Presentation, AlertButtonDismissesAndRuns) {
  bool shown = true;
  int deletes = 0;
  HeadlessHost h(
      [&] {
        return Text("page").alert("Sure?", Binding<bool>::to(shown),
                                  {AlertButton{"Delete", ButtonRole::destructive, [&] { ++deletes; }}});
      },
      {400, 300});
  // The action leaves the flag alone, so a false flag afterwards shows that pressing the button
  // dismisses the alert by itself.
  h->click(Query::text("Delete"));
  h.settle();
  EXPECT_EQ(deletes, 1);
  EXPECT_FALSE(shown);
}

TEST(Presentation, SheetFromOptionalItem) {
  // The optional is the switch and the content at once: while it holds a value the sheet is up,
  // and that value is handed to the sheet's builder.
  std::optional<std::string> item = "ws-1";
  HeadlessHost h(
      [&] {
        return Text("page").frame(400, 300).sheet<std::string>(
            Binding<std::optional<std::string>>::to(item),
            [](const std::string& s) { return Text("Editing " + s).padding(20); });
      },
      {400, 300});
  EXPECT_TRUE(h->find(Query::text("Editing ws-1")));
  // Escape on a sheet without a cancel button or exit command leaves it up.
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_TRUE(item.has_value());
}

TEST(Presentation, PopoverOutsideClickDismisses) {
  bool pop = true;
  HeadlessHost h(
      [&] {
        // The point is given in fractions of the anchor: half its width and its full height, the
        // middle of the bottom edge. The content therefore has to start lower than the anchor.
        return Text("anchor").popover(Binding<bool>::to(pop), {0.5, 1},
                                      [] { return Text("pop content").padding(8); });
      },
      {400, 300});
  ASSERT_TRUE(h->find(Query::text("pop content")));
  auto content = h->find(Query::text("pop content"))->frame;
  auto anchor = h->find(Query::text("anchor"))->frame;
  EXPECT_GT(content.y, anchor.y);
  // The press alone dismisses the popover; no release is sent.
  h->handle(MouseDown{{2, 2}});
  h.settle();
  EXPECT_FALSE(pop);
}

TEST(Presentation, ModalOverlayDimsAndTakesClicks) {
  bool shown = true;
  int behind = 0, inside = 0;
  HeadlessHost h(
      [&] {
        return Button("Behind", [&] { ++behind; })
            .frame(400, 300)
            .modalOverlay(Binding<bool>::to(shown),
                          [&] { return Button("Inside", [&] { ++inside; }).padding(20); });
      },
      {400, 300});
  // This point is over the page's button but outside the overlay's content. The click is swallowed
  // without closing the overlay, which is why "Inside" can still be clicked below.
  h->handle(MouseDown{{3, 3}});
  h->handle(MouseUp{{3, 3}});
  EXPECT_EQ(behind, 0);
  h->click(Query::text("Inside"));
  EXPECT_EQ(inside, 1);
}

TEST(Presentation, AWindowOverlayCoversTheWholeWindowWhereverItIsPresented) {
  // Presented by the pane right of a sidebar: the overlay over the pane lets the sidebar take clicks, the
  // window overlay takes them itself.
  struct Case {
    const char* name;
    bool wholeWindow;
  };
  for (const Case c : {Case{"overlay", false}, Case{"window overlay", true}}) {
    SCOPED_TRACE(c.name);
    bool shown = true;
    int side = 0, outside = 0;
    HeadlessHost h(
        [&] {
          auto content = [&] {
            // The rectangle has no frame, so it fills whatever area its layer offers, and its tap
            // counter tells how far that area reaches.
            return Rectangle().fill(Color::black().opacity(0.45)).onTapGesture([&] { ++outside; });
          };
          auto pane = Text("pane").frame(300, 300);
          return HStack(0, VAlign::center,
                        {Button("Side", [&] { ++side; }).frame(100, 300),
                         c.wholeWindow ? windowOverlay(pane, Binding<bool>::to(shown), content)
                                       : pane.modalOverlay(Binding<bool>::to(shown), content)});
        },
        {400, 300});
    // The sidebar spans 0 to 100 and the pane 100 to 400, so x = 50 is in the sidebar. An overlay
    // bounded by the pane leaves the click to "Side"; one over the window takes it.
    h->handle(MouseDown{{50, 150}});
    h->handle(MouseUp{{50, 150}});
    h.settle();
    EXPECT_EQ(side, c.wholeWindow ? 0 : 1);
    EXPECT_EQ(outside, c.wholeWindow ? 1 : 0);
  }
}

// Where a layer's nodes stand: the smallest frame holding every node resolved under a path prefix.
Rect framesUnder(HeadlessHost& h, const std::string& prefix) {
  std::optional<Rect> box;
  for (auto& n : h->allNodes()) {
    // The prefix is compared as plain text, so a node counts as soon as its path begins with these
    // characters.
    if (!n.path.starts_with(prefix)) continue;
    // The first match becomes the starting box, which keeps a made-up rectangle out of the union.
    if (!box) {
      box = n.frame;
      continue;
    }
    // Edges are combined rather than sizes: frames spanning 10 to 30 and 25 to 60 give a box from
    // 10 that is 50 wide.
    double x0 = std::min(box->x, n.frame.x), y0 = std::min(box->y, n.frame.y);
    double x1 = std::max(box->maxX(), n.frame.maxX()), y1 = std::max(box->maxY(), n.frame.maxY());
    box = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  // A prefix that matches nothing fails the test here, and the caller still gets a rectangle to go
  // on with.
  EXPECT_TRUE(box) << prefix;
  return box.value_or(Rect{});
}

TEST(Menus, MenuStaysInsideAMarginOfTheWindow) {
  // A row's menu button at each edge: the open menu keeps clear of the edge (and a page's scroll bar there),
  // and still stands by its button.
  struct Case {
    const char* name;
    Alignment at;
  } cases[] = {
      {"trailing", Alignment::topTrailing()},
      {"leading", Alignment::topLeading()},
      {"bottom trailing", Alignment::bottomTrailing()},
  };
  const Size window{400, 300};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessHost h(
        [&] {
          // The unlimited frame takes up the window and the alignment puts the button in its
          // corner, where a menu placed without regard to the edge would touch or cross it.
          return Menu(Image("ellipsis").accessibilityLabel("More"),
                      {MenuItem::button("Rename", [] {}), MenuItem::button("Delete", [] {})})
              .frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity, .alignment = c.at});
        },
        window);
    ASSERT_TRUE(h->click(Query::label("More")));
    auto button = h->find(Query::label("More"))->frame;
    auto menu = framesUnder(h, "menu");
    EXPECT_GE(menu.x, 10);
    EXPECT_LE(menu.maxX(), window.width - 10);
    EXPECT_GE(menu.y, 10);
    EXPECT_LE(menu.maxY(), window.height - 10);
    // Keeping the margin must not send the menu elsewhere: the two centres may differ by less than
    // 160 in a window 400 wide.
    EXPECT_LT(std::abs(menu.midX() - button.midX()), 160);
  }
}

TEST(Popovers, ArrowPointsAtTheControlAndAShadowFallsAroundTheBubble) {
  bool shown = true;
  HeadlessHost h(
      [&] {
        // One flat colour behind everything means that a differing pixel near the bubble belongs
        // to the bubble, its arrow or its shadow.
        return ZStack(Rectangle().fill(Color::rgb(0xC0E0FF)),
                      Text("Workspace")
                          .padding(6)
                          .popover(Binding<bool>::to(shown), {0.5, 1},
                                   [] {
                                     // The content is clear, so pixels read inside its frame show
                                     // the bubble's own background. The identifier is there to
                                     // find that frame.
                                     return Rectangle()
                                         .fill(Color::clear())
                                         .frame(200, 120)
                                         .accessibilityIdentifier("bubble");
                                   })
                          .frame(FrameSpec{
                              .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::top()}));
      },
      {400, 300});
  auto anchor = h->find(Query::text("Workspace"))->frame;
  auto bubble = h->find(Query::identifier("bubble"))->frame;
  // Room between the control and the bubble for the arrow.
  EXPECT_GE(bubble.y - (anchor.maxY() + 6), 8);
  PngPixels p(h);
  const std::uint32_t page = 0xC0E0FF;
  // The page's brightness is (192 + 224 + 255) / 3 = 223, so the shadow check below asks for less
  // than 219.
  const int pageGrey = (0xC0 + 0xE0 + 0xFF) / 3;
  int x = int(anchor.midX()), below = int(anchor.maxY() + 6);
  // Three pixels above the content is still within the gap of at least 8 checked above, so this
  // row crosses the arrow.
  int arrowBase = int(bubble.y) - 3;
  auto inside = p.at(x, int(bubble.y) + 10);
  EXPECT_EQ(p.at(x, arrowBase), inside) << "the arrow, in the bubble's colour, between control and bubble";
  // Thirty pixels to the side in the same row the arrow has ended, which rules out a bubble that
  // simply reaches higher.
  EXPECT_NE(p.at(x - 30, arrowBase), inside) << "beside the arrow the page shows";
  EXPECT_EQ(p.at(x, below - 1), page) << "the arrow does not cover its control";
  // A shadow just under the bubble, none far from it.
  EXPECT_LT(p.grey(x, int(bubble.maxY() + 4)), pageGrey - 4);
  EXPECT_EQ(p.at(5, 295), page);
}

TEST(Sheets, ShortWindowKeepsTheFooterAndScrollsTheBody) {
  // A dialog whose body scrolls (at most 560 high) above its buttons, in windows of several heights.
  auto dialog = [] {
    std::vector<View> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(Text("Size " + std::to_string(i)).padding(10));
    // The scrolling body takes its natural height when the sheet can offer it, up to 560, and
    // shrinks when it cannot. The title and the button stand outside the scroll view, so they do
    // not scroll away.
    return VStack(16, HAlign::leading,
                  {Text("Attach a machine"),
                   ScrollView(VStack(0, HAlign::leading, rows))
                       .frame(FrameSpec{.maxHeight = 560})
                       .idealSizeUpToOffer(false, true),
                   Button("Attach", [] {})})
        .padding(24)
        .width(440);
  };
  for (double height : {900.0, 500.0, 300.0}) {
    SCOPED_TRACE(height);
    bool shown = true;
    HeadlessHost h([&] { return Text("page").fill().sheet(Binding<bool>::to(shown), dialog); },
                   {800, height});
    auto title = h->find(Query::text("Attach a machine"))->frame;
    auto footer = h->find(Query::text("Attach"))->frame;
    // This is where the last row is laid out, even when that part of the body is cut off, so it
    // can lie below the footer.
    auto last = h->find(Query::text("Size 11"))->frame;
    EXPECT_GE(title.y, 0);
    EXPECT_LE(footer.maxY(), height - 8);
    if (height == 900) {
      // Room enough: the body is as tall as its rows, the footer right after them.
      EXPECT_NEAR(footer.y - last.maxY(), 10 + 16, 1);
    } else {
      EXPECT_GT(last.maxY(), footer.y) << "the body is cut off above the footer and scrolls";
    }
  }
}

TEST(Menus, PickerOpensAndSelects) {
  std::string region = "eu";
  HeadlessHost h(
      [&] {
        return Picker("Region", Binding<std::string>::to(region),
                      {{"Europe", "eu"}, {"United States", "us"}});
      },
      {400, 300});
  // The closed picker shows the title of the option whose value is bound: "eu" reads "Europe".
  EXPECT_TRUE(h->find(Query::text("Europe")));
  h->click(Query::role("picker"));
  ASSERT_TRUE(h->find(Query::text("United States")));
  h->click(Query::text("United States"));
  h.settle();
  EXPECT_EQ(region, "us");
  // After the choice the closed picker shows the new title alone. Finding both titles would mean
  // that the menu is still open.
  EXPECT_FALSE(h->find(Query::text("United States")) && h->find(Query::text("Europe")));
}

TEST(Menus, MenuRunsItemAndEscapeCloses) {
  int renamed = 0, deleted = 0;
  HeadlessHost h(
      [&] {
        return Menu(Image("ellipsis").accessibilityLabel("More"),
                    {MenuItem::section("", {MenuItem::button(
                                               "Rename", [&] { ++renamed; }, ButtonRole::none, "pencil")}),
                     MenuItem::divider(),
                     MenuItem::button(
                         "Delete", [&] { ++deleted; }, ButtonRole::destructive, "trash")});
      },
      {400, 300});
  h->click(Query::label("More"));
  ASSERT_TRUE(h->find(Query::text("Delete")));
  // The destructive role colours the item's title, compared here with red as resolved for the
  // light appearance.
  EXPECT_EQ(h->find(Query::text("Delete"))->color, Color::red().resolve(Appearance::light));
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(h->find(Query::text("Delete")));
  // Escape closed the menu without running an item, so it is opened again to choose one. The
  // counters then show that one item ran, once.
  h->click(Query::label("More"));
  h->click(Query::text("Rename"));
  h.settle();
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(deleted, 0);
}

TEST(Presentation, AlertFromOutsideStandsAboveAnOverlayThatKeepsItsState) {
  // The page's alert wraps its overlay: when it shows, it is on top, and the overlay's own state stays.
  Shown overlay, alert;
  overlay.value = true;
  HeadlessHost h(
      [&] {
        return Text("page")
            .frame(400, 300)
            .modalOverlay(overlay.value.binding(),
                          [] {
                            return Component([](BuildContext& ctx) {
                              // The typed name lives in the component's own state, not in the
                              // test. If showing the alert rebuilt the overlay from scratch,
                              // "studio" would be lost.
                              auto name = ctx.state(std::string());
                              return TextField("Name", name).frame(200, std::nullopt);
                            });
                          })
            .alert("Action failed", alert.value.binding(), {AlertButton{"OK", ButtonRole::cancel, {}}});
      },
      {400, 300});
  h->click(Query::role("textField"));
  h->typeText("studio");
  // Setting this value is enough to bring the alert in once the host settles; no key press is
  // needed to force a rebuild, as it is with a plain bool.
  alert.value = true;
  h.settle();
  // Layers are listed bottom to top: the alert comes after the overlay's field.
  auto nodes = h->allNodes();
  // Gives a text's position in the list of nodes, so that comparing two positions tells which
  // layer is higher.
  auto at = [&](const std::string& text) {
    return std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.text == text; }) -
           nodes.begin();
  };
  EXPECT_GT(at("Action failed"), at("studio"));
  EXPECT_EQ(h->find(Query::role("textField"))->text, "studio");
  // Escape takes down the alert alone. The overlay beneath keeps its flag and the name typed into
  // it.
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(*alert.value);
  EXPECT_TRUE(*overlay.value);
  EXPECT_EQ(h->find(Query::role("textField"))->text, "studio");
}

TEST(Presentation, AlertFromSheetStacksAboveAndSheetCancelButtonTakesEscape) {
  Shown sheet;
  sheet.value = true;
  bool alert = true;
  int cancelled = 0;
  HeadlessHost h(
      [&] {
        // The alert is attached to the sheet's content, not to the page, and starts out shown, so
        // two layers are stacked from the beginning.
        return Text("page").frame(500, 400).sheet(sheet.value.binding(), [&] {
          return VStack({Text("Create workspace"), Button(
                                                       "Cancel",
                                                       [&] {
                                                         ++cancelled;
                                                         // The action closes the sheet itself, and its cancel
                                                         // role is what lets Escape press it once the sheet
                                                         // is on top.
                                                         sheet.value = false;
                                                       },
                                                       ButtonRole::cancel)})
              .padding(20)
              .alert("Name taken", Binding<bool>::to(alert), {AlertButton{"OK", ButtonRole::none, {}}});
        });
      },
      {500, 400});
  ASSERT_TRUE(h->find(Query::text("Name taken")));
  // The alert is on top: a click on the sheet's button does nothing while it shows.
  h->click(Query::text("Cancel"));
  EXPECT_EQ(cancelled, 0);
  // The alert's one button has no cancel role, yet Escape still dismisses the alert, and the sheet
  // stays up.
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(alert);
  EXPECT_TRUE(h->find(Query::text("Create workspace")));
  // The sheet is now the top layer, so the second Escape presses its Cancel button. The count goes
  // from 0 to 1 and the sheet is gone.
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(h->find(Query::text("Create workspace")));
}

}  // namespace
}  // namespace quarro::platform::ui
