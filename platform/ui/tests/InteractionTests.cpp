// Event routing: presses, hover, disabled controls, overlays absorbing clicks, Escape, fields and menus.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::platform::ui {
namespace {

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
    EXPECT_TRUE(h->click(Query::text("Go")));
    EXPECT_EQ(presses, c.expected);
    EXPECT_EQ(h->find(Query::role("button"))->enabled, c.expected == 1);
  }
}

TEST(Press, ReleaseOutsideCancels) {
  int presses = 0;
  HeadlessHost h(
      [&] {
        return HStack({Button("Go", [&] { ++presses; }), Spacer(), Text("away")}).frame(300, 40);
      },
      {300, 40});
  auto go = h->find(Query::text("Go"))->frame;
  auto away = h->find(Query::text("away"))->frame;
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
  EXPECT_FALSE(h->visibleTooltip());
  h.advance(std::chrono::seconds(1));
  EXPECT_EQ(h->visibleTooltip(), "Explains it");
  h->hover(Query::text("elsewhere"));
  EXPECT_EQ(events, (std::vector<bool>{true, false}));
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
  h->moveMouse({t.x - 10, t.midY()});
  h.advance(std::chrono::seconds(1));
  EXPECT_EQ(h->visibleTooltip(), "Tip");
  EXPECT_EQ(events, (std::vector<bool>{true}));
  h->hover(Query::text("elsewhere"));
  EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST(Presentation, ShownFromInsideGeometryReader) {
  // A page wrapped in a geometry reader still presents its alerts, sheets and overlays.
  struct Case {
    const char* name;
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
          return GeometryReader([&](Size) { return c.present(Text("page"), Binding<bool>::to(shown)); });
        },
        {400, 300});
    EXPECT_TRUE(h->find(Query::text(c.shownText))) << c.name;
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
  h->click(Query::role("textField"));
  alert = true;
  h->typeText("a");  // any change rebuilds
  h.settle();
  ASSERT_TRUE(h->find(Query::text("Name taken")));
  // Typing under the alert does not reach the field.
  h->typeText("b");
  EXPECT_EQ(text, "a");
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(alert);
  EXPECT_EQ(overlayExits, 0);
  h->typeText("c");
  EXPECT_EQ(text, "ac");
  EXPECT_TRUE(overlay);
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
  h->handle(MouseDown{{5, 5}});
  h->handle(MouseUp{{5, 5}});
  EXPECT_EQ(pageTaps, 0);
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
  h->click(Query::text("Delete"));
  h.settle();
  EXPECT_EQ(deletes, 1);
  EXPECT_FALSE(shown);
}

TEST(Presentation, SheetFromOptionalItem) {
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
        return Text("anchor").popover(Binding<bool>::to(pop), {0.5, 1},
                                      [] { return Text("pop content").padding(8); });
      },
      {400, 300});
  ASSERT_TRUE(h->find(Query::text("pop content")));
  auto content = h->find(Query::text("pop content"))->frame;
  auto anchor = h->find(Query::text("anchor"))->frame;
  EXPECT_GT(content.y, anchor.y);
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
  h->handle(MouseDown{{3, 3}});
  h->handle(MouseUp{{3, 3}});
  EXPECT_EQ(behind, 0);
  h->click(Query::text("Inside"));
  EXPECT_EQ(inside, 1);
}

TEST(Menus, PickerOpensAndSelects) {
  std::string region = "eu";
  HeadlessHost h(
      [&] {
        return Picker("Region", Binding<std::string>::to(region),
                      {{"Europe", "eu"}, {"United States", "us"}});
      },
      {400, 300});
  EXPECT_TRUE(h->find(Query::text("Europe")));
  h->click(Query::role("picker"));
  ASSERT_TRUE(h->find(Query::text("United States")));
  h->click(Query::text("United States"));
  h.settle();
  EXPECT_EQ(region, "us");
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
  EXPECT_EQ(h->find(Query::text("Delete"))->color, Color::red().resolve(Appearance::light));
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(h->find(Query::text("Delete")));
  h->click(Query::label("More"));
  h->click(Query::text("Rename"));
  h.settle();
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(deleted, 0);
}

TEST(Fields, TypeEditSubmitAndRewrite) {
  std::string name;
  int submitted = 0;
  HeadlessHost h(
      [&] {
        // The binding rewrites what is typed: lower case only.
        Binding<std::string> lower([&] { return name; },
                                   [&](std::string v) {
                                     for (auto& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
                                     name = v;
                                   });
        return TextField("Name", lower).onSubmit([&] { ++submitted; }).frame(200, std::nullopt);
      },
      {300, 100});
  EXPECT_TRUE(h->find(Query::role("textField")));
  h->click(Query::role("textField"));
  h->typeText("HeLLo");
  EXPECT_EQ(name, "hello");
  h->pressKey(Key::backspace);
  EXPECT_EQ(name, "hell");
  h->pressKey(Key::left);
  h->typeText("X");
  EXPECT_EQ(name, "helxl");
  h->pressKey(Key::returnKey);
  EXPECT_EQ(submitted, 1);
}

TEST(Fields, BackspaceRemovesWholeCharacterAndPasteWorks) {
  std::string text;
  HeadlessHost h([&] { return TextField("", Binding<std::string>::to(text)).frame(200, std::nullopt); },
                 {300, 100});
  h->click(Query::role("textField"));
  h->typeText("cafe\u0301");  // e + combining accent is one character
  h->pressKey(Key::backspace);
  EXPECT_EQ(text, "caf");
  h.clipboard = "\u00e9!";
  KeyDown paste;
  paste.key = Key::character;
  paste.character = 'v';
  paste.modifiers = Modifiers::control;
  h->handle(paste);
  EXPECT_EQ(text, "caf\u00e9!");
}

TEST(Fields, SecureFieldNeverCopies) {
  std::string secret;
  HeadlessHost h(
      [&] { return SecureField("Password", Binding<std::string>::to(secret)).frame(200, std::nullopt); },
      {300, 100});
  h->click(Query::role("textField"));
  h->typeText("hunter2");
  KeyDown key;
  key.key = Key::character;
  key.modifiers = Modifiers::control;
  key.character = 'a';
  h->handle(key);
  key.character = 'c';
  h->handle(key);
  EXPECT_EQ(h.clipboard, "");
  EXPECT_EQ(secret, "hunter2");
}

TEST(Fields, DisabledFieldIgnoresTyping) {
  std::string text = "keep";
  HeadlessHost h(
      [&] { return TextField("", Binding<std::string>::to(text)).disabled(true).frame(200, std::nullopt); },
      {300, 100});
  h->click(Query::role("textField"));
  h->typeText("x");
  EXPECT_EQ(text, "keep");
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
    EXPECT_EQ(n->color, Rgba::hex(appearance == Appearance::dark ? 0x112233 : 0xAABBCC));
  }
}

}  // namespace
}  // namespace quarro::platform::ui

namespace quarro::platform::ui {
namespace {

TEST(RawInput, StreamViewTakesKeysReleasesAndFocus) {
  std::vector<std::string> log;
  HeadlessHost h(
      [&] {
        return HStack({VideoSurface("video")
                           .onRawInput([&](const InputEvent& ev, Rect) {
                             std::visit(
                                 [&](const auto& e) {
                                   using T = std::decay_t<decltype(e)>;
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
                       Text("side").frame(100, 100)},
                      VAlign::center, 0);
      },
      {300, 100});
  EXPECT_TRUE(h->hasRawKeyFocus());
  KeyDown k;
  k.key = Key::character;
  k.character = 'c';
  k.modifiers = Modifiers::command;
  EXPECT_TRUE(h->handleKey(k));
  h->handle(MouseDown{{50, 50}});
  h->handle(MouseUp{{250, 50}});  // released over another view
  h->handle(WindowFocus{false});
  EXPECT_EQ(log, (std::vector<std::string>{"key", "down", "up", "resign"}));
  EXPECT_EQ(h->videoSurfaceFrame("video"), (Rect{0, 0, 200, 100}));
}

}  // namespace
}  // namespace quarro::platform::ui

namespace quarro::platform::ui {
namespace {

TEST(Fields, TabMovesFocusAndClickPlacesCaret) {
  std::string first = "alpha", second = "beta";
  HeadlessHost h(
      [&] {
        return VStack({TextField("First", Binding<std::string>::to(first))
                           .frame(200, std::nullopt)
                           .accessibilityIdentifier("f1"),
                       TextField("Second", Binding<std::string>::to(second))
                           .frame(200, std::nullopt)
                           .accessibilityIdentifier("f2")});
      },
      {300, 200});
  auto f1 = h->find(Query::identifier("f1"))->frame;
  h->handle(MouseDown{{f1.x + 1, f1.midY()}});  // before the first letter
  h->typeText(">");
  EXPECT_EQ(first, ">alpha");
  h->pressKey(Key::tab);
  h->typeText("gamma");  // Tab selects the next field's text, so typing replaces it
  EXPECT_EQ(second, "gamma");
  h->pressKey(Key::tab, Modifiers::shift);
  h->typeText("x");
  EXPECT_EQ(first, "x");
}

}  // namespace
}  // namespace quarro::platform::ui

namespace quarro::platform::ui {
namespace {

class Shown : public ObservableObject {
 public:
  Published<bool> value{*this, false};
};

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
  h->moveMouse({t.midX(), t.midY()});
  shown.value = false;
  h.settle();
  shown.value = true;
  h.settle();
  h->moveMouse({t.midX() + 1, t.midY()});
  EXPECT_EQ(events, (std::vector<bool>{true, true}));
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
                              auto name = ctx.state(std::string());
                              return TextField("Name", name).frame(200, std::nullopt);
                            });
                          })
            .alert("Action failed", alert.value.binding(), {AlertButton{"OK", ButtonRole::cancel, {}}});
      },
      {400, 300});
  h->click(Query::role("textField"));
  h->typeText("studio");
  alert.value = true;
  h.settle();
  // Layers are listed bottom to top: the alert comes after the overlay's field.
  auto nodes = h->allNodes();
  auto at = [&](const std::string& text) {
    return std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.text == text; }) -
           nodes.begin();
  };
  EXPECT_GT(at("Action failed"), at("studio"));
  EXPECT_EQ(h->find(Query::role("textField"))->text, "studio");
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(*alert.value);
  EXPECT_TRUE(*overlay.value);
  EXPECT_EQ(h->find(Query::role("textField"))->text, "studio");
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
          if (!*shown.value) return Text("nothing yet");
          return AsyncImage(
              c.url, [](const Bitmap&) { return Text("picture"); }, Text("initials"));
        },
        {100, 100});
    std::uint8_t px[] = {255, 0, 0, 255};
    if (c.known) h.images[c.url] = Bitmap::fromRgba(1, 1, px);
    shown.value = true;
    h->update();
    EXPECT_TRUE(h->find(Query::text("initials"))) << c.url;  // while loading
    h.settle();
    EXPECT_EQ(h.imageLoads, c.loads) << c.url;
    EXPECT_EQ(bool(h->find(Query::text("picture"))), c.known) << c.url;
    EXPECT_EQ(bool(h->find(Query::text("initials"))), !c.known) << c.url;
  }
}

}  // namespace
}  // namespace quarro::platform::ui

namespace quarro::platform::ui {
namespace {

TEST(Presentation, AlertFromSheetStacksAboveAndSheetCancelButtonTakesEscape) {
  Shown sheet;
  sheet.value = true;
  bool alert = true;
  int cancelled = 0;
  HeadlessHost h(
      [&] {
        return Text("page").frame(500, 400).sheet(sheet.value.binding(), [&] {
          return VStack({Text("Create workspace"), Button(
                                                       "Cancel",
                                                       [&] {
                                                         ++cancelled;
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
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_FALSE(alert);
  EXPECT_TRUE(h->find(Query::text("Create workspace")));
  h->pressKey(Key::escape);
  h.settle();
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(h->find(Query::text("Create workspace")));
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
  h->scroll(Query::role("scroll"), 30);
  EXPECT_EQ(refreshes, 0);
  h->scroll(Query::role("scroll"), 100);
  EXPECT_EQ(refreshes, 1);
}

}  // namespace
}  // namespace quarro::platform::ui
