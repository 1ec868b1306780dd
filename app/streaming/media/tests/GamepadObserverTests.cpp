// The gamepad observer with SDL virtual pads and a recording input sink: arrivals, the host's button bits,
// trigger and stick scaling, controller types, two pads as one, and a pad that goes away letting go.
#include <gtest/gtest.h>

#include <deque>

#include "quarro/platform/gamepad/VirtualGamepad.hpp"

#include "streaming/media/GamepadObserver.hpp"

namespace quarro::app {
namespace {

using platform::gamepad::Button;
using platform::gamepad::GamepadMonitor;
using platform::gamepad::GamepadState;
using platform::gamepad::VirtualGamepad;
using Axis = VirtualGamepad::Axis;
using HostState = GamepadObserver::HostState;

// Tests the observer in two ways: its state and type conversions directly from tables, and its
// whole path through virtual pads. The sink writes key, arrival and controller calls as text, so
// one string comparison covers every field of a call; the other input calls leave no trace. Work
// posted by the monitor waits in the fixture's queue, so a test must call drain after changing a
// pad and before looking at the sink.
class RecordingSink final : public StreamInputSink {
 public:
  std::vector<std::string> calls;
  void sendKey(int, bool, int) override { calls.push_back("key"); }
  void sendMouseMove(int, int) override {}
  void sendMouseMoveAbs(int, int, int, int) override {}
  void sendMouseButton(int, bool) override {}
  void sendScroll(int) override {}
  void sendText(const std::optional<std::string>&) override {}
  void sendClipboardText(const std::optional<std::string>&) override {}
  void sendControllerArrival(int number, int type, int capabilities, int supported) override {
    calls.push_back("arrival " + std::to_string(number) + " type " + std::to_string(type) + " caps " +
                    std::to_string(capabilities) + " buttons " + std::to_string(supported));
  }
  void sendController(int number, int mask, int buttons, int lt, int rt, int lx, int ly, int rx,
                      int ry) override {
    calls.push_back("pad " + std::to_string(number) + " mask " + std::to_string(mask) + " buttons " +
                    std::to_string(buttons) + " lt " + std::to_string(lt) + " rt " + std::to_string(rt) +
                    " l " + std::to_string(lx) + "," + std::to_string(ly) + " r " + std::to_string(rx) + "," +
                    std::to_string(ry));
  }
};

// The neutral state of controller 0. It must match the text built by sendController character for
// character.
const std::string kReleased = "pad 0 mask 1 buttons 0 lt 0 rt 0 l 0,0 r 0,0";

// The observer is declared last and so destroyed first, while the queue its monitor posts into
// still exists. Its factory captures this, so a fixture must stay where it was made.
struct Fixture {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::deque<std::function<void()>> posted;
  GamepadObserver observer{sink, [this] {
                             return std::make_unique<GamepadMonitor>(
                                 [this](std::function<void()> work) { posted.push_back(std::move(work)); });
                           }};
  // Pumps SDL first, so that new events can post their work, then runs the queue until it is
  // empty, including work added along the way.
  void drain() {
    GamepadMonitor::pumpEvents();
    while (!posted.empty()) {
      // Taken off the queue before it runs, so work that posts more meets a queue without the
      // finished entry.
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }
};

TEST(GamepadObserver, ButtonBitsAsTheHostNumbersThem) {
  // One set bit for each button: a pad that has them all.
  constexpr std::uint32_t all = (1u << platform::gamepad::kButtonCount) - 1;
  struct Case {
    std::vector<Button> held;
    bool swap;
    int bits;
  };
  // Swapping exchanges the bits of A and B, so holding both gives 0x3000 either way.
  const Case cases[] = {
      {{Button::a}, false, 0x1000},
      {{Button::a}, true, 0x2000},
      {{Button::b}, true, 0x1000},
      {{Button::a, Button::b}, false, 0x3000},
      {{Button::a, Button::b}, true, 0x3000},
      {{Button::x, Button::y}, false, 0xC000},
      {{Button::dpadUp, Button::dpadDown, Button::dpadLeft, Button::dpadRight}, false, 0x000F},
      {{Button::start, Button::back, Button::leftStick, Button::rightStick}, false, 0x00F0},
      {{Button::leftShoulder, Button::rightShoulder, Button::guide}, false, 0x0700},
  };
  for (const auto& c : cases) {
    GamepadState s;
    for (Button b : c.held) s.pressed |= 1u << static_cast<int>(b);
    // A failure prints the expected bits in decimal, 4096 for 0x1000.
    EXPECT_EQ(GamepadObserver::hostState(s, all, c.swap).buttons, c.bits) << c.bits;
  }
  // Optional buttons the pad does not have count as released.
  GamepadState s;
  s.pressed = all;
  const std::uint32_t noOptional = all & ~((1u << int(Button::back)) | (1u << int(Button::guide)) |
                                           (1u << int(Button::leftStick)) | (1u << int(Button::rightStick)));
  // The 0x0800 bit belongs to no button. 0x04E0 covers guide, back and the two stick buttons,
  // which leaves 0xF31F although the state says all are pressed.
  EXPECT_EQ(GamepadObserver::hostState(s, noOptional, false).buttons, 0xFFFF & ~0x0800 & ~0x04E0);
}

// Fractions are cut toward zero: 0.5 of 255 is 127.5 and gives 127, 0.25 of 32767 is 8191.75 and
// gives 8191. The negative quarter gives -8191, where rounding down would give -8192.
TEST(GamepadObserver, TriggersAndSticksAreScaledAndTruncated) {
  GamepadState s;
  s.leftTrigger = 0.5f;
  s.rightTrigger = 1.0f;
  s.leftX = -1.0f;
  s.leftY = 0.25f;
  s.rightX = 1.0f;
  s.rightY = -0.25f;
  EXPECT_EQ(GamepadObserver::hostState(s, 0, false), (HostState{0, 127, 255, -32767, 8191, 32767, -8191}));
}

// The arcade stick pins matching inside words, so a change to whole-word matching would fail here.
// An empty or unrecognised name gives 1.
TEST(GamepadObserver, ControllerTypeFromTheName) {
  const std::pair<const char*, int> cases[] = {
      {"DualSense Wireless Controller", 2},
      {"DUALSHOCK 4", 2},
      {"PS5 Controller", 2},
      {"Xbox Wireless Controller", 1},
      {"", 1},
      {"Grips Arcade Stick", 2},  // merely "ps" in a word
      {"Switch Pro Controller", 1},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(GamepadObserver::controllerType(name), type) << name;
}

TEST(GamepadObserver, AnnouncesPadsAndSendsTheirWholeStateOnEveryChange) {
  VirtualGamepad early("DualSense Wireless Controller");
  ASSERT_TRUE(early.attached());
  Fixture f;
  f.observer.start();
  // There is no drain before this check: a pad that is already attached has to be announced by
  // start itself.
  EXPECT_EQ(f.sink->calls, (std::vector<std::string>{"arrival 0 type 2 caps 3 buttons 65535", kReleased}));

  f.sink->calls.clear();
  early.press(Button::a);
  early.set(Axis::leftY, 32767);  // SDL's down is the host's -32767
  early.set(Axis::leftTrigger, 32767);
  f.drain();
  ASSERT_FALSE(f.sink->calls.empty());
  // The three changes may arrive as several calls. Each call carries the whole state, so the last
  // one must show them all.
  EXPECT_EQ(f.sink->calls.back(), "pad 0 mask 1 buttons 4096 lt 255 rt 0 l 0,-32767 r 0,0");

  // A second pad, without motors, is announced as controller 0 too, and speaks as controller 0. (Names
  // SDL knows, like Xbox pads', would bring SDL's own axis mapping for that model.)
  VirtualGamepad late("Second Pad", {}, false);
  f.sink->calls.clear();
  f.drain();
  ASSERT_GE(f.sink->calls.size(), 2u);
  // Capabilities are 1 here and 3 for the first pad; the missing 2 goes with the missing motors.
  EXPECT_EQ(f.sink->calls[0], "arrival 0 type 1 caps 1 buttons 65535");
  EXPECT_EQ(f.sink->calls[1], kReleased);
  late.press(Button::y);
  f.drain();
  // The first pad still holds A and its left trigger, yet neither appears: the state sent is that
  // of the pad that changed, not a merge of both.
  EXPECT_EQ(f.sink->calls.back(), "pad 0 mask 1 buttons 32768 lt 0 rt 0 l 0,0 r 0,0");
}

TEST(GamepadObserver, APadThatGoesAwayLetsGoAtTheHost) {
  Fixture f;
  f.observer.start();
  VirtualGamepad pad("Pad");
  f.drain();
  pad.press(Button::rightShoulder);
  pad.set(Axis::rightX, 20000);
  f.drain();
  // Makes sure the pad was not neutral before it goes, or the last check could pass on an old
  // call.
  ASSERT_NE(f.sink->calls.back(), kReleased);
  pad.detach();
  f.drain();
  EXPECT_EQ(f.sink->calls.back(), kReleased);
}

TEST(GamepadObserver, SwapAppliesAndNothingIsSentOnceStoppedOrWithoutASink) {
  Fixture f;
  f.observer.swapButtons = true;
  VirtualGamepad pad("Pad");
  f.observer.start();
  pad.press(Button::a);
  f.drain();
  // 8192 is 0x2000, the bit A gets when the buttons are swapped.
  EXPECT_EQ(f.sink->calls.back(), "pad 0 mask 1 buttons 8192 lt 0 rt 0 l 0,0 r 0,0");

  f.observer.stop();
  // The count is taken after stop, so the press and drain that follow must add no call.
  const auto before = f.sink->calls.size();
  pad.press(Button::b);
  f.drain();
  EXPECT_EQ(f.sink->calls.size(), before);

  Fixture orphan;
  orphan.sink.reset();
  orphan.observer.start();
  pad.press(Button::x);
  orphan.drain();  // no sink: nothing to send, nothing breaks
}

}  // namespace
}  // namespace quarro::app
