// Event routing: presses, hover and tooltips, toggles, links, raw input, queries, images and pull to refresh.
#include <gtest/gtest.h>

#include "Shown.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::platform::ui {
namespace {

// Each test builds a small view tree in a HeadlessHost, finds elements with Query, sends mouse,
// key, scroll or focus events, and checks the effect through captured variables, the tree or the
// host's own records. Where a build closure captures locals by reference, those locals are
// declared before the host, so they outlive it. State held in a Shown is changed directly, and
// settle or update must follow before the tree is queried for the result. Tooltip delays are
// passed by calling advance, not by waiting in real time.
TEST(Press, RunsActionOnceAndNotWhenDisabled) {
  struct Case {
    bool disabledSelf, disabledParent;
    int expected;
  };
  for (auto c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
    int presses = 0;
    HeadlessHost h(
        [&] {
          return VStack({Button("Go", [&] { ++presses; }).disabled(c.disabledSelf)})
              .disabled(c.disabledParent);
        },
        {200, 100});
    // The click is expected to return true for a disabled button as well, so its result does not
    // tell whether the action ran. The press count below does.
    EXPECT_TRUE(h->click(Query::text("Go")));
    EXPECT_EQ(presses, c.expected);
    // In the third case the button itself gets disabled(false) and only the stack around it is
    // disabled, yet the button's node must still report enabled as false.
    EXPECT_EQ(h->find(Query::role("button"))->enabled, c.expected == 1);
  }
}

TEST(Press, ReleaseOutsideCancels) {
  int presses = 0;
  HeadlessHost h(
      [&] {
        // The spacer pushes the two views to opposite ends of the 300 points, so the release point
        // is well clear of the button.
        return HStack({Button("Go", [&] { ++presses; }), Spacer(), Text("away")}).frame(300, 40);
      },
      {300, 40});
  auto go = h->find(Query::text("Go"))->frame;
  auto away = h->find(Query::text("away"))->frame;
  // Press and release are sent as separate events because they need different positions: down at
  // the centre of the button, up at the centre of the other text.
  h->handle(MouseDown{{go.midX(), go.midY()}});
  h->handle(MouseUp{{away.midX(), away.midY()}});
  EXPECT_EQ(presses, 0);
}

TEST(Hover, EntersAndLeavesAndShowsTooltip) {
  std::vector<bool> events;
  HeadlessHost h(
      [&] {
        return HStack({Text("target").onHover([&](bool in) { events.push_back(in); }).help("Explains it"),
                       Spacer(), Text("elsewhere")})
            .frame(300, 40);
      },
      {300, 40});
  EXPECT_EQ(h->find(Query::text("target"))->tooltip, "Explains it");
  h->hover(Query::text("target"));
  // Hovering alone is not enough: the tooltip waits for a delay, which the one-second advance
  // below outlasts.
  EXPECT_FALSE(h->visibleTooltip());
  h.advance(std::chrono::seconds(1));
  EXPECT_EQ(h->visibleTooltip(), "Explains it");
  h->hover(Query::text("elsewhere"));
  EXPECT_EQ(events, (std::vector<bool>{true, false}));
  // No advance comes before this check, so the tooltip must go as soon as the pointer leaves.
  EXPECT_FALSE(h->visibleTooltip());
}

TEST(Hover, WholeFrameCountsEvenWhereClear) {
  // An outlined pill: its padding is clear, yet the pointer there is still over the pill.
  std::vector<bool> events;
  HeadlessHost h(
      [&] {
        return HStack({Text("pill")
                           .padding(20)
                           .overlay(Capsule().stroke(Color::red()))
                           .onHover([&](bool in) { events.push_back(in); })
                           .help("Tip"),
                       Spacer(), Text("elsewhere")})
            .frame(300, 80);
      },
      {300, 80});
  auto t = h->find(Query::text("pill"))->frame;
  h->moveMouse({t.midX(), t.midY()});
  // The frame in t is that of the text inside the 20 points of padding, so 10 points left of it is
  // still within the pill but off the glyphs.
  h->moveMouse({t.x - 10, t.midY()});
  h.advance(std::chrono::seconds(1));
  EXPECT_EQ(h->visibleTooltip(), "Tip");
  // A single entry shows that moving from the text to the padding neither left the region nor
  // entered it a second time.
  EXPECT_EQ(events, (std::vector<bool>{true}));
  h->hover(Query::text("elsewhere"));
  EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST(Hover, TooltipGoesWithItsViewWithoutThePointerMoving) {
  // The pointer rests where the tooltip's view was: when the view goes, or a layer opened by its click covers
  // it, the tooltip goes too.
  enum class Then { viewReplaced, overlayOpened, sheetOpened };
  for (auto then : {Then::viewReplaced, Then::overlayOpened, Then::sheetOpened}) {
    SCOPED_TRACE(int(then));
    Shown gone, covered;
    HeadlessHost h(
        [&] {
          View target = Button("Sign out", [&] { covered.value = true; }).help("Signs out of every device");
          // Setting gone swaps the button for a text with no tooltip in the same place, and no
          // pointer event is sent.
          if (*gone.value) target = Text("Sign in");
          auto page = VStack({target, Spacer()}).frame(400, 300);
          auto cover = [] { return Text("Budget").padding(40); };
          // Both covers open from the same flag, which the button's action sets, so the last two
          // cases differ only in the kind of layer.
          return then == Then::sheetOpened ? page.sheet(covered.value.binding(), cover)
                                           : page.modalOverlay(covered.value.binding(), cover);
        },
        {400, 300});
    h->hover(Query::text("Sign out"));
    h.advance(std::chrono::seconds(1));
    // An ASSERT, because the later checks for no tooltip would pass for the wrong reason if none
    // had appeared at all.
    ASSERT_EQ(h->visibleTooltip(), "Signs out of every device");
    if (then == Then::viewReplaced) {
      gone.value = true;
      h.settle();
      ASSERT_TRUE(h->find(Query::text("Sign in")));
    } else {
      auto at = h->find(Query::text("Sign out"))->frame;
      // The button is pressed where it lies, with no move sent by the test, so the tooltip has to
      // go because of the new layer.
      h->handle(MouseDown{{at.midX(), at.midY()}});
      h->handle(MouseUp{{at.midX(), at.midY()}});
      h.settle();
      ASSERT_TRUE(h->find(Query::text("Budget")));
    }
    EXPECT_FALSE(h->visibleTooltip());
    // Waiting past the delay once more catches a tooltip that is hidden at first and then comes
    // back under the resting pointer.
    h.advance(std::chrono::seconds(2));
    EXPECT_FALSE(h->visibleTooltip());
  }
}

TEST(Hover, TooltipStaysWhileItsViewIsBuiltAgain) {
  Shown other;
  HeadlessHost h(
      [&] {
        // Changing other alters only the second text, but the closure builds the whole stack
        // again, including the view that owns the tooltip.
        return VStack({Text("Cap").help("Monthly limit"), Text(*other.value ? "on" : "off"), Spacer()})
            .frame(300, 200);
      },
      {300, 200});
  h->hover(Query::text("Cap"));
  h.advance(std::chrono::seconds(1));
  other.value = true;
  h.settle();
  EXPECT_EQ(h->visibleTooltip(), "Monthly limit");
}

TEST(Toggles, SwitchFlips) {
  bool on = false;
  HeadlessHost h([&] { return Toggle("Analytics", Binding<bool>::to(on)); }, {300, 100});
  EXPECT_EQ(h->find(Query::role("toggle"))->accessibilityValue, "0");
  h->click(Query::role("toggle"));
  EXPECT_TRUE(on);
  EXPECT_EQ(h->find(Query::role("toggle"))->accessibilityValue, "1");
}

TEST(Links, InlineLinkOpensAddress) {
  HeadlessHost h(
      [] {
        return Text(
            {TextRun{"Read the "}, TextRun{.text = "terms", .link = "https://example.invalid/terms"}});
      },
      {300, 100});
  auto f = h->find(Query::role("text"))->frame;
  // The link is the last run, so a point 5 in from the trailing edge falls on "terms". The middle
  // of the text could fall on the plain run before it.
  h->handle(MouseDown{{f.maxX() - 5, f.midY()}});
  h->handle(MouseUp{{f.maxX() - 5, f.midY()}});
  ASSERT_EQ(h.openedURLs().size(), 1u);
  EXPECT_EQ(h.openedURLs()[0], "https://example.invalid/terms");
}

TEST(Queries, ResolvedColourOpacityAndAppearance) {
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    HeadlessHost h(
        [] {
          return Text("tinted")
              .foregroundColor(Color::dynamic(0x112233, 0xAABBCC))
              .opacity(0.5)
              .accessibilityIdentifier("t");
        },
        {200, 50}, appearance);
    auto n = h->find(Query::identifier("t"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->opacity, 0.5);
    // The first colour given to Color::dynamic is the one expected in dark appearance, the second
    // in light.
    EXPECT_EQ(n->color, Rgba::hex(appearance == Appearance::dark ? 0x112233 : 0xAABBCC));
  }
}

TEST(RawInput, StreamViewTakesKeysReleasesAndFocus) {
  std::vector<std::string> log;
  HeadlessHost h(
      [&] {
        return HStack(0, VAlign::center,
                      {VideoSurface("video")
                           .onRawInput([&](const InputEvent& ev, Rect) {
                             std::visit(
                                 [&](const auto& e) {
                                   using T = std::decay_t<decltype(e)>;
                                   // Event types without a branch here add nothing to the log, so
                                   // the list compared at the end holds just these four kinds.
                                   if constexpr (std::is_same_v<T, KeyDown>)
                                     log.push_back("key");
                                   else if constexpr (std::is_same_v<T, MouseDown>)
                                     log.push_back("down");
                                   else if constexpr (std::is_same_v<T, MouseUp>)
                                     log.push_back("up");
                                   else if constexpr (std::is_same_v<T, WindowFocus>)
                                     log.push_back(e.isKey ? "key-window" : "resign");
                                 },
                                 ev);
                             return true;
                           })
                           .frame(200, 100),
                       Text("side").frame(100, 100)});
      },
      {300, 100});
  // The surface must hold raw key focus from the start, before it has been clicked.
  EXPECT_TRUE(h->hasRawKeyFocus());
  KeyDown k;
  k.key = Key::character;
  k.character = 'c';
  k.modifiers = Modifiers::command;
  // Command-C goes to the surface as a plain key and counts as handled.
  EXPECT_TRUE(h->handleKey(k));
  h->handle(MouseDown{{50, 50}});
  // x = 250 lies over the side text, which spans 200 to 300. The surface took the press, so it
  // must also get the release, or it would be left with a button held down.
  h->handle(MouseUp{{250, 50}});  // released over another view
  h->handle(WindowFocus{false});
  EXPECT_EQ(log, (std::vector<std::string>{"key", "down", "up", "resign"}));
  EXPECT_EQ(h->videoSurfaceFrame("video"), (Rect{0, 0, 200, 100}));
}

TEST(Hover, RegionThatComesBackStartsOutside) {
  // A pill under a still pointer is swapped out and back: the next move over it enters again.
  std::vector<bool> events;
  Shown shown;
  shown.value = true;
  HeadlessHost h(
      [&] {
        return VStack({shown.value.get() ? Text("pill").onHover([&](bool in) { events.push_back(in); })
                                         : Text("other")})
            .frame(200, 80);
      },
      {200, 80});
  auto t = h->find(Query::text("pill"))->frame;
  // The frame is read once and stays valid later, since the same text comes back in the same stack
  // and frame.
  h->moveMouse({t.midX(), t.midY()});
  shown.value = false;
  h.settle();
  shown.value = true;
  h.settle();
  // One point further is still inside the text, and it gives the host a real move to act on.
  h->moveMouse({t.midX() + 1, t.midY()});
  // Two entries in a row with no false between them: removing the view does not report a leave,
  // and the region that returns starts as not hovered.
  EXPECT_EQ(events, (std::vector<bool>{true, true}));
}

TEST(AsyncImages, PlaceholderThenPictureAndNoLoadForEmptyAddress) {
  struct Case {
    std::string url;
    bool known;
    int loads;
  };
  for (auto c : {Case{"https://example.invalid/a.png", true, 1},
                 Case{"https://example.invalid/missing.png", false, 1}, Case{"", false, 0}}) {
    Shown shown;
    HeadlessHost h(
        [&] {
          // The first build holds no AsyncImage, which leaves time to register the bitmap before a
          // load can begin.
          if (!*shown.value) return Text("nothing yet");
          return AsyncImage(
              c.url, [](const Bitmap&) { return Text("picture"); }, Text("initials"));
        },
        {100, 100});
    std::uint8_t px[] = {255, 0, 0, 255};
    // An address with no entry here stands for a failed load: it is requested once and the
    // placeholder stays.
    if (c.known) h.images[c.url] = Bitmap::fromRgba(1, 1, px);
    shown.value = true;
    // A single update builds the image view without letting the load finish; settle below then
    // runs it to its end.
    h->update();
    EXPECT_TRUE(h->find(Query::text("initials"))) << c.url;  // while loading
    h.settle();
    // The empty address must not reach the loader at all, while the missing one still counts as
    // one load.
    EXPECT_EQ(h.imageLoads, c.loads) << c.url;
    EXPECT_EQ(bool(h->find(Query::text("picture"))), c.known) << c.url;
    EXPECT_EQ(bool(h->find(Query::text("initials"))), !c.known) << c.url;
  }
}

TEST(ScrollViewRefresh, PullPastTopRunsRefresh) {
  int refreshes = 0;
  HeadlessHost h(
      [&] {
        std::vector<View> rows;
        for (int i = 0; i < 20; ++i) rows.push_back(Text("row " + std::to_string(i)));
        return ScrollView(VStack(rows)).refreshable([&] { ++refreshes; }).frame(200, 100);
      },
      {300, 200});
  // The list starts at its top, so a positive delta pulls past it. A pull of 30 is too short to
  // refresh, and a further 100 is enough.
  h->scroll(Query::role("scroll"), 30);
  EXPECT_EQ(refreshes, 0);
  h->scroll(Query::role("scroll"), 100);
  EXPECT_EQ(refreshes, 1);
}

}  // namespace
}  // namespace quarro::platform::ui
