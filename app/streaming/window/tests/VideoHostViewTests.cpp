// The stream view's input: absolute and relative mouse, buttons, wheel, host cursor shapes, keys with their
// modifiers, the Super tap and the stream's shortcuts, each as the host hears it through the forwarder.
#include <gtest/gtest.h>

#include "streaming/media/StreamInputForwarder.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"
#include "streaming/window/VideoHostView.hpp"

namespace quarro::app {
namespace {

namespace ui = platform::ui;
using M = ui::Modifiers;

// SDL scancodes used below.
constexpr int scA = 4, scC = 6, scE = 8, scQ = 20, scV = 25, sc1 = 30, scLeft = 80, scF13 = 104, scKp1 = 89,
              scIso = 100, scLCtrl = 224, scLShift = 225, scLAlt = 226, scLGui = 227, scRCtrl = 228,
              scRShift = 229, scRAlt = 230, scRGui = 231;

// Drives a VideoHostView as its owner would: events go in through send(), and what reaches the
// host is read back from the recording session behind the real forwarder. The calls pile up for
// the life of a Rig, so a test that compares whole lists starts each case with a new one.
struct Rig {
  std::shared_ptr<streamtest::MemoryPasteboard> pasteboard = std::make_shared<streamtest::MemoryPasteboard>();
  std::shared_ptr<StreamInputForwarder> forwarder = std::make_shared<StreamInputForwarder>(pasteboard);
  // The listener is an empty weak pointer, so the session has nobody to report to; the tests only
  // read the calls made on it.
  std::shared_ptr<streamtest::RecordingSession> session =
      std::make_shared<streamtest::RecordingSession>(std::weak_ptr<bridge::QuarroStreamListener>{});
  std::shared_ptr<ui::RecordingWindowControl> window = std::make_shared<ui::RecordingWindowControl>();
  std::shared_ptr<ui::MemoryClipboard> clipboard = std::make_shared<ui::MemoryClipboard>();
  std::vector<TStreamHostAction> actions;
  VideoHostView view;
  // A square frame around a 16:9 picture leaves black bars: a width of 1000 gives a height of
  // 562.5, so 218.75 remain above and below. Points with y under 218.75 or over 781.25 are off the
  // picture.
  ui::Rect frame{0, 0, 1000, 1000};
  // The modifier state that press() and release() attach to their events. Only modifier() changes
  // it.
  M mods = M::none;

  Rig() {
    forwarder->setSession(session);
    view.sink = forwarder;
    view.window = window;
    view.clipboard = clipboard;
    // The callback holds this Rig's address, so a Rig must stay where it was built and not be
    // copied or moved. The steps below take it by reference for that reason.
    view.onAction = [this](TStreamHostAction a) { actions.push_back(a); };
  }
  bool send(const ui::InputEvent& e) { return view.handle(e, frame); }
  std::vector<std::string> calls() const { return session->calls(); }

  // Keys as SDL reports them: a modifier's own event carries the state after the change.
  void modifier(int scancode, M flag, bool down) {
    // The state is updated before the event is built, because the event must carry the state after
    // the change. With Control and Super down, Control's release therefore carries Super alone.
    // Left and right keys share one flag, so a release clears it even when the other key of the
    // pair is down.
    mods = down ? M(unsigned(mods) | unsigned(flag)) : M(unsigned(mods) & ~unsigned(flag));
    if (down)
      send(ui::KeyDown{ui::Key::unknown, 0, scancode, false, mods});
    else
      send(ui::KeyUp{ui::Key::unknown, 0, scancode, mods});
  }
  // A character of 0 makes a key without text, such as an arrow, while the scancode is sent either
  // way. The result is the view's own answer to whether it took the event.
  bool press(int scancode, char32_t character = 0) {
    return send(
        ui::KeyDown{character ? ui::Key::character : ui::Key::unknown, character, scancode, false, mods});
  }
  bool release(int scancode, char32_t character = 0) {
    return send(ui::KeyUp{character ? ui::Key::character : ui::Key::unknown, character, scancode, mods});
  }
};

// Calls the static mapping directly, without a Rig, so the size of the view and of the stream can
// vary freely, including sizes that have no picture at all.
TEST(VideoHostView, MapsPointsOfThePictureIntoItsReferenceRectangle) {
  struct Case {
    ui::Point point;
    ui::Size view;
    int w, h;
    std::optional<VideoHostView::AbsolutePoint> expected;
  };
  // The picture is first fitted into the view, then scaled to the reference. For y = 500 in the
  // first case, (500 - 218.75) / 562.5 is 0.5, and half of 17280 is 8640. The references are 16, 8
  // and 1 times the stream's size. Both edges belong to the picture, so the far corner maps to the
  // full 30720,17280. A width of zero, in stream or view, gives no point.
  const Case cases[] = {
      {{500, 500}, {1000, 1000}, 1920, 1080, VideoHostView::AbsolutePoint{15360, 8640, 30720, 17280}},
      {{0, 218.75}, {1000, 1000}, 1920, 1080, VideoHostView::AbsolutePoint{0, 0, 30720, 17280}},
      {{1000, 781.25}, {1000, 1000}, 1920, 1080, VideoHostView::AbsolutePoint{30720, 17280, 30720, 17280}},
      {{500, 100}, {1000, 1000}, 1920, 1080, std::nullopt},  // the black bar above the picture
      {{500, 900}, {1000, 1000}, 1920, 1080, std::nullopt},
      {{0, 0}, {3840, 2160}, 3840, 2160, VideoHostView::AbsolutePoint{0, 0, 30720, 17280}},
      {{20000, 50}, {40000, 100}, 40000, 100, VideoHostView::AbsolutePoint{20000, 50, 40000, 100}},
      {{10, 10}, {100, 100}, 0, 1080, std::nullopt},
      {{10, 10}, {0, 100}, 1920, 1080, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VideoHostView::mapAbs(c.point, c.view, c.w, c.h), c.expected)
        << c.point.x << "," << c.point.y << " of " << c.w << "x" << c.h;
}

// Only the left press is preceded by a position, and only when it lies on the picture; over a bar
// the button goes out alone. Right and middle send just the button, as 3 and 2, and the two side
// buttons send nothing.
TEST(VideoHostView, ClicksSendThePositionThenTheButton) {
  struct Case {
    const char* name;
    ui::MouseButton button;
    ui::Point at;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"left on the picture",
       ui::MouseButton::left,
       {500, 500},
       {"abs 15360,8640 in 30720x17280", "button 1 down", "button 1 up"}},
      {"left on the bar", ui::MouseButton::left, {500, 100}, {"button 1 down", "button 1 up"}},
      {"right", ui::MouseButton::right, {500, 500}, {"button 3 down", "button 3 up"}},
      {"middle", ui::MouseButton::middle, {500, 500}, {"button 2 down", "button 2 up"}},
      {"back", ui::MouseButton::x1, {500, 500}, {}},
      {"forward", ui::MouseButton::x2, {500, 500}, {}},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.send(ui::MouseDown{c.at, c.button});
    rig.send(ui::MouseUp{c.at, c.button});
    EXPECT_EQ(rig.calls(), c.expected) << c.name;
  }
  // Motion over the picture sends positions; over the bars nothing. The view's frame is its own place.
  Rig rig;
  // The frame's origin is taken off before mapping: 600,550 becomes 500,500, the picture's centre,
  // while 600,60 becomes 500,10, which is in the upper bar.
  rig.frame = {100, 50, 1000, 1000};
  rig.send(ui::MouseMove{{600, 550}});
  rig.send(ui::MouseMove{{600, 60}});
  EXPECT_EQ(rig.calls(), (std::vector<std::string>{"abs 15360,8640 in 30720x17280"}));
  // Without a sink nothing is sent and nothing fails.
  rig.view.sink.reset();
  // The count stays at the one call recorded by the motion above.
  rig.send(ui::MouseDown{{600, 550}});
  EXPECT_EQ(rig.calls().size(), 1u);
}

// A wheel notch is 120 units. Precise steps are expected at ten units each, rounded: 2.35 gives
// 23.5 and so 24, while 0.04 gives 0.4, which rounds to zero and sends no call rather than an
// empty one.
TEST(VideoHostView, ScrollsByNotchesAndTrackpadSteps) {
  struct Case {
    double dy;
    bool precise;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1, false, {"scroll 120"}},  {-1, false, {"scroll -120"}},  {0.04, true, {}},
      {2.35, true, {"scroll 24"}}, {-2.35, true, {"scroll -24"}}, {0, false, {}},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The fixed 3 ahead of dy must not turn into a call of its own, which the case with a dy of 0
    // shows by expecting none.
    rig.send(ui::MouseWheel{{500, 500}, 3, c.dy, c.precise});
    EXPECT_EQ(rig.calls(), c.expected) << c.dy;
  }
}

TEST(VideoHostView, PointerLockSendsRoundedDeltasAndRecentres) {
  Rig rig;
  rig.send(ui::MouseMove{{10, 10}});
  rig.view.lockPointer();
  EXPECT_TRUE(rig.window->relativeMouse);
  EXPECT_FALSE(rig.window->cursorVisible);
  // Calls made before the lock are counted out, so the comparison below sees only what the locked
  // pointer sent.
  const auto before = rig.calls().size();
  rig.send(ui::MouseMove{{10, 10}, {3.4, -0.5}});
  rig.send(ui::MouseMove{{10, 10}, {0.4, 0.2}});
  // A locked click sends no position.
  rig.send(ui::MouseDown{{500, 500}});
  auto calls = rig.calls();
  // 3.4 rounds to 3 and -0.5 to -1, halves going away from zero. The second motion rounds to 0,0
  // and sends nothing, yet it still re-centres the cursor, which is why three warps are expected
  // below.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + long(before), calls.end()),
            (std::vector<std::string>{"move 3,-1", "button 1 down"}));
  // Locking warped once, and each motion re-centred the cursor.
  EXPECT_EQ(rig.window->warps, (std::vector<ui::Point>(3, ui::Point{500, 500})));
  // Losing the keyboard keeps the lock; leaving the window gives the mouse back and shows the cursor.
  rig.send(ui::WindowFocus{false});
  EXPECT_TRUE(rig.view.pointerLocked());
  rig.view.detach();
  EXPECT_FALSE(rig.window->relativeMouse);
  EXPECT_TRUE(rig.window->cursorVisible);
}

// The cursor has three states over the picture: hidden until the host sends a shape, the host's
// shape once there is one, and an invisible image when the shape can't be used. Leaving brings
// back the system's pointer in each case.
TEST(VideoHostView, HidesTheCursorOverThePictureOrShowsTheHostsShapeOnce) {
  Rig rig;
  rig.send(ui::MouseEnterWindow{});
  EXPECT_FALSE(rig.window->cursorVisible);
  rig.send(ui::MouseLeaveWindow{});
  EXPECT_TRUE(rig.window->cursorVisible);
  rig.send(ui::MouseEnterWindow{});

  // A complete image of 16 by 16 pixels at four bytes each is 1024 bytes. The last value is the
  // generation by which a repeated shape is recognised.
  HostCursor shape{std::vector<std::uint8_t>(1024, 0x7F), 16, 16, 3, 4, true, 1};
  rig.view.applyHostCursor(shape);
  EXPECT_TRUE(rig.window->cursorVisible);
  ASSERT_TRUE(rig.window->cursor);
  EXPECT_EQ(*rig.window->cursor, (ui::CursorImage{16, 16, shape.rgba, 3, 4}));

  // Too few bytes: the cursor over the picture is invisible, not a wrong image.
  HostCursor shortShape{std::vector<std::uint8_t>(1000, 0x7F), 16, 16, 0, 0, true, 2};
  // Generation 2 is new, so the shape is looked at, and its 1000 bytes fall short of the 1024 that
  // its size calls for. One transparent pixel takes its place.
  rig.view.applyHostCursor(shortShape);
  EXPECT_EQ(*rig.window->cursor, (ui::CursorImage{1, 1, {0, 0, 0, 0}, 0, 0}));
  // The same generation again changes nothing.
  rig.window->cursor.reset();
  // The recorded image was cleared just before, so a cursor that is still empty afterwards proves
  // that neither call set one, the second even though it brings no shape at all.
  rig.view.applyHostCursor(shortShape);
  rig.view.applyHostCursor(std::nullopt);
  EXPECT_FALSE(rig.window->cursor);
  // Outside the view the arrow comes back.
  rig.send(ui::MouseLeaveWindow{});
  EXPECT_EQ(*rig.window->cursor, ui::CursorImage{});
}

// The results are Windows virtual-key codes, the numbers seen in the session's key calls: scancode
// 4 gives 0x41, which is the 65 of "key 65". Zero means that the key has no host code and is not
// sent.
TEST(VideoHostView, MapsScancodesThroughTheKeyTable) {
  struct Case {
    int scancode;
    int vk;
  };
  // Letters run in step with their scancodes, 4 to 0x41 and 29 to 0x5A, but the digits start at 1,
  // so 39 is the 0. Scancodes 40 and 88, Return and keypad Enter, share 0x0D. Shift gives 0
  // because modifiers take another path, and numbers outside the table, -1 and 500, must give 0 as
  // well instead of reading past it.
  const Case cases[] = {
      {scA, 0x41}, {29, 0x5A}, {sc1, 0x31}, {39, 0x30}, {40, 0x0D},    {41, 0x1B}, {42, 0x08}, {43, 0x09},
      {44, 0x20},  {45, 0xBD}, {46, 0xBB},  {47, 0xDB}, {48, 0xDD},    {49, 0xDC}, {51, 0xBA}, {52, 0xDE},
      {53, 0xC0},  {54, 0xBC}, {55, 0xBE},  {56, 0xBF}, {58, 0x70},    {69, 0x7B}, {74, 0x24}, {75, 0x21},
      {76, 0x2E},  {77, 0x23}, {78, 0x22},  {79, 0x27}, {80, 0x25},    {81, 0x28}, {82, 0x26}, {88, 0x0D},
      {scKp1, 0},  {scF13, 0}, {scIso, 0},  {73, 0},    {scLShift, 0}, {57, 0},    {-1, 0},    {500, 0}};
  for (const auto& c : cases) EXPECT_EQ(VideoHostView::vkForScancode(c.scancode), c.vk) << c.scancode;
}

// A call reads key code, direction, modifiers. Shift and Control are held on the host as keys 16
// and 17, so the letter pressed with them carries 0. Alt is never sent as a key and travels as 4
// on the letter. Super acts as the host's Control, and Alt with Left becomes Control with Left,
// hence the 2.
TEST(VideoHostView, SendsKeysWithTheirModifiersAsAPcKeyboard) {
  using Step = std::function<void(Rig&)>;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  // The numbers are captured by value, since the steps run long after these helpers have returned.
  auto down = [](int sc, char32_t ch = 0) { return Step([=](Rig& r) { r.press(sc, ch); }); };
  auto up = [](int sc, char32_t ch = 0) { return Step([=](Rig& r) { r.release(sc, ch); }); };
  auto mod = [](int sc, M flag, bool d) { return Step([=](Rig& r) { r.modifier(sc, flag, d); }); };
  // Super goes down as Control at once, because only its release can show that it was a tap; then
  // Control is let go and key 91 follows. When Control and Super overlap, the second press and the
  // first release send nothing, and no tap follows. After the keyboard is lost, the late release
  // of A adds no call, as A was already let go.
  const Case cases[] = {
      {"A", {down(scA, 'a'), up(scA, 'a')}, {"key 65 down 0", "key 65 up 0"}},
      {"Shift+A",
       {mod(scLShift, M::shift, true), down(scA, 'a'), up(scA, 'a'), mod(scLShift, M::shift, false)},
       {"key 16 down 1", "key 65 down 0", "key 65 up 0", "key 16 up 0"}},
      {"Super+C",
       {mod(scLGui, M::command, true), down(scC, 'c'), up(scC, 'c'), mod(scLGui, M::command, false)},
       {"key 17 down 2", "key 67 down 0", "key 67 up 0", "key 17 up 0"}},
      {"Super alone",
       {mod(scLGui, M::command, true), mod(scLGui, M::command, false)},
       {"key 17 down 2", "key 17 up 0", "key 91 down 0", "key 91 up 0"}},
      {"Control and Super hold one host Control",
       {mod(scLCtrl, M::control, true), mod(scLGui, M::command, true), mod(scLCtrl, M::control, false),
        mod(scLGui, M::command, false)},
       {"key 17 down 2", "key 17 up 0"}},
      {"Alt+Left",
       {mod(scLAlt, M::option, true), down(scLeft), up(scLeft), mod(scLAlt, M::option, false)},
       {"key 37 down 2", "key 37 up 2"}},
      {"Alt+E",
       {mod(scLAlt, M::option, true), down(scE, 'e'), up(scE, 'e')},
       {"key 69 down 4", "key 69 up 4"}},
      {"release keeps the press's modifiers",
       {down(scE, 'e'), mod(scLAlt, M::option, true), up(scE, 'e')},
       {"key 69 down 0", "key 69 up 0"}},
      // The right-hand modifiers are modifiers too, never keys of their own.
      {"right Shift+A",
       {mod(scRShift, M::shift, true), down(scA, 'a'), up(scA, 'a'), mod(scRShift, M::shift, false)},
       {"key 16 down 1", "key 65 down 0", "key 65 up 0", "key 16 up 0"}},
      {"right Control+C",
       {mod(scRCtrl, M::control, true), down(scC, 'c'), up(scC, 'c'), mod(scRCtrl, M::control, false)},
       {"key 17 down 2", "key 67 down 0", "key 67 up 0", "key 17 up 0"}},
      {"right Alt+Left",
       {mod(scRAlt, M::option, true), down(scLeft), up(scLeft), mod(scRAlt, M::option, false)},
       {"key 37 down 2", "key 37 up 2"}},
      {"right Super alone",
       {mod(scRGui, M::command, true), mod(scRGui, M::command, false)},
       {"key 17 down 2", "key 17 up 0", "key 91 down 0", "key 91 up 0"}},
      {"both Shifts: the host's Shift stays down until the second is up",
       {mod(scLShift, M::shift, true), Step([](Rig& r) {
          // Sent by hand, as is the next step, so that Rig's own state keeps Shift set until the
          // last step clears it.
          r.send(ui::KeyDown{ui::Key::unknown, 0, scRShift, false, M::shift});
        }),
        Step([](Rig& r) {
          // The left key is up but the event still carries Shift because the right one is down.
          // Rig::modifier() would have cleared the shared flag here and ended the hold too early.
          r.send(ui::KeyUp{ui::Key::unknown, 0, scLShift, M::shift});
        }),
        down(scA, 'a'), up(scA, 'a'), mod(scRShift, M::shift, false)},
       {"key 16 down 1", "key 65 down 0", "key 65 up 0", "key 16 up 0"}},
      {"keys without a host code", {down(scKp1), up(scKp1), down(scF13), down(scIso)}, {}},
      {"repeats are further presses",
       {down(scA, 'a'), Step([](Rig& r) {
          // The true marks an automatic repeat, which press() can't express. Each repeat is one
          // more down, with a single up at the end.
          r.send(ui::KeyDown{ui::Key::character, 'a', scA, true, r.mods});
        }),
        up(scA, 'a')},
       {"key 65 down 0", "key 65 down 0", "key 65 up 0"}},
      {"losing the keyboard releases what is held",
       {mod(scLShift, M::shift, true), down(scA, 'a'), Step([](Rig& r) { r.send(ui::WindowFocus{false}); }),
        up(scA, 'a')},
       {"key 16 down 1", "key 65 down 0", "key 65 up 0", "key 16 up 0"}},
  };
  for (const auto& c : cases) {
    Rig rig;
    for (const auto& step : c.steps) step(rig);
    EXPECT_EQ(rig.calls(), c.expected) << c.name;
  }
}

// The clipboard must arrive after Control and before V, or the host would paste its old content.
// It is sent once per change: the second V finds nothing new and goes out alone.
TEST(VideoHostView, PasteChordsSendTheChangedLocalClipboardFirst) {
  Rig rig;
  rig.pasteboard->userCopies("local text");
  rig.modifier(scLGui, M::command, true);
  rig.press(scV, 'v');
  rig.release(scV, 'v');
  rig.press(scV, 'v');
  // The second V has not been released at this point. Letting go of Super releases it first, so
  // the expected list ends with 86 up and then 17 up.
  rig.modifier(scLGui, M::command, false);
  EXPECT_EQ(rig.calls(),
            (std::vector<std::string>{"key 17 down 2", "clipboard local text", "key 86 down 0", "key 86 up 0",
                                      "key 86 down 0", "key 86 up 0", "key 17 up 0"}));
  // Control+V takes the same path through the held key.
  Rig control;
  control.pasteboard->userCopies("second");
  control.modifier(scLCtrl, M::control, true);
  control.press(scV, 'v');
  EXPECT_EQ(control.calls(),
            (std::vector<std::string>{"key 17 down 2", "clipboard second", "key 86 down 0"}));
}

// With Control, Alt and Shift held, a letter is either handed to the owner through onAction or
// carried out by the view on its window, session or lock.
TEST(VideoHostView, ControlAltShiftLettersAreTheStreamsShortcuts) {
  struct Case {
    char32_t letter;
    std::vector<TStreamHostAction> actions;
    std::function<void(Rig&)> check;
  };
  // The first three cases expect an action and have no check; the others expect an empty action
  // list and look for the effect itself. Shortcut v types the clipboard's text as a text call, and
  // l takes relative mouse mode along with the region lock.
  const Case cases[] = {
      {'q', {TStreamHostAction::quit}, {}},
      {'e', {TStreamHostAction::end}, {}},
      {'s', {TStreamHostAction::toggleOverlay}, {}},
      {'x', {}, [](Rig& r) { EXPECT_TRUE(r.window->fullScreen); }},
      {'c', {}, [](Rig& r) { EXPECT_FALSE(r.window->cursorVisible); }},
      {'d', {}, [](Rig& r) { EXPECT_EQ(r.window->miniaturized, 1); }},
      {'v', {}, [](Rig& r) { EXPECT_EQ(r.session->count("text typed here"), 1); }},
      {'m', {}, [](Rig& r) { EXPECT_TRUE(r.view.pointerLocked()); }},
      {'k', {}, [](Rig& r) { EXPECT_TRUE(r.view.keyboardGrabbed()); }},
      {'l',
       {},
       [](Rig& r) {
         EXPECT_TRUE(r.view.regionLocked());
         EXPECT_TRUE(r.window->relativeMouse);
       }},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.clipboard->setText("typed here");
    rig.modifier(scLCtrl, M::control, true);
    rig.modifier(scLAlt, M::option, true);
    rig.modifier(scLShift, M::shift, true);
    // Control and Shift have sent their own key calls by now, so the search for stray key calls
    // has to begin after them.
    const auto before = rig.calls().size();
    // The letter is the key's character, so it follows the layout rather than the key's place.
    EXPECT_TRUE(rig.press(scA, c.letter));
    rig.release(scA, c.letter);
    EXPECT_EQ(rig.actions, c.actions) << char(c.letter);
    // The letter itself never reaches the host.
    for (std::size_t i = before; i < rig.calls().size(); ++i)
      EXPECT_EQ(rig.calls()[i].rfind("key ", 0), std::string::npos) << char(c.letter) << rig.calls()[i];
    // Cases without a check hold an empty function, and calling one would throw.
    if (c.check) c.check(rig);
  }
  {
    // z releases a lock taken with m; an upper-case character counts as its letter.
    Rig rig;
    // The lock is taken directly, so this case depends only on the release.
    rig.view.lockPointer();
    rig.modifier(scLCtrl, M::control, true);
    rig.modifier(scLAlt, M::option, true);
    rig.modifier(scLShift, M::shift, true);
    rig.press(29, 'Z');
    EXPECT_FALSE(rig.view.pointerLocked());
  }
  {
    // With Super as well it is no shortcut but a Q chord; an unknown letter goes to the host as Alt+key.
    Rig rig;
    rig.modifier(scLCtrl, M::control, true);
    rig.modifier(scLAlt, M::option, true);
    rig.modifier(scLShift, M::shift, true);
    rig.modifier(scLGui, M::command, true);
    rig.press(scQ, 'q');
    // With Super gone the held modifiers are the shortcut's three again, so the next letter is
    // tested against the shortcuts.
    rig.modifier(scLGui, M::command, false);
    rig.press(scA, 'a');
    EXPECT_TRUE(rig.actions.empty());
    // 81 is Q. It carries 0 although Alt is down, whereas the A below carries 4 for Alt, with
    // Control and Shift already held as keys.
    EXPECT_EQ(rig.session->count("key 81 down 0"), 1);
    EXPECT_EQ(rig.session->count("key 65 down 4"), 1);
  }
}

}  // namespace
}  // namespace quarro::app
