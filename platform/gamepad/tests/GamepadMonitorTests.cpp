// Game controllers through SDL's virtual joysticks: arrival, buttons, triggers and sticks (y turned up),
// optional buttons, rumble reaching the device, removal, and controllers already connected at start.
#include <gtest/gtest.h>

#include <deque>

#include "quarro/platform/gamepad/GamepadMonitor.hpp"
#include "quarro/platform/gamepad/VirtualGamepad.hpp"

namespace quarro::platform::gamepad {
namespace {

using Axis = VirtualGamepad::Axis;

// What the handlers saw, handled when the test drains the posted work.
struct Recorder {
  std::deque<std::function<void()>> posted;
  std::vector<std::string> events;
  std::vector<GamepadState> states;

  GamepadMonitor::Post post() {
    return [this](std::function<void()> work) { posted.push_back(std::move(work)); };
  }
  GamepadMonitor::Handlers handlers() {
    return {[this](Gamepad& p) { events.push_back("added " + p.name()); },
            [this](Gamepad& p) { events.push_back("removed " + p.name()); },
            [this](Gamepad& p) {
              events.push_back("changed");
              states.push_back(p.state());
            }};
  }
  void drain() {
    GamepadMonitor::pumpEvents();
    while (!posted.empty()) {
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }
};

TEST(GamepadMonitor, FollowsAPadFromArrivalToRemoval) {
  Recorder r;
  GamepadMonitor monitor(r.post());
  ASSERT_EQ(monitor.unavailableReason(), "");
  monitor.setHandlers(r.handlers());
  EXPECT_TRUE(monitor.connected().empty());

  VirtualGamepad pad("Test Pad");
  ASSERT_TRUE(pad.attached());
  r.drain();
  ASSERT_EQ(r.events, (std::vector<std::string>{"added Test Pad"}));
  ASSERT_EQ(monitor.connected().size(), 1u);
  Gamepad& gamepad = *monitor.connected().front();
  EXPECT_TRUE(gamepad.hasRumble());
  EXPECT_TRUE(gamepad.hasButton(Button::guide));
  EXPECT_EQ(gamepad.state(), GamepadState{});

  pad.press(Button::a);
  pad.press(Button::dpadLeft);
  pad.set(Axis::leftY, 16384);    // half down
  pad.set(Axis::rightX, -32768);  // fully left
  pad.set(Axis::rightTrigger, 32767);
  r.drain();
  ASSERT_FALSE(r.states.empty());
  const GamepadState s = r.states.back();
  EXPECT_TRUE(s.isPressed(Button::a));
  EXPECT_TRUE(s.isPressed(Button::dpadLeft));
  EXPECT_FALSE(s.isPressed(Button::b));
  EXPECT_NEAR(s.leftY, -0.5f, 0.001f);  // up is positive
  EXPECT_FLOAT_EQ(s.rightX, -1.0f);
  EXPECT_FLOAT_EQ(s.rightTrigger, 1.0f);
  EXPECT_FLOAT_EQ(s.leftTrigger, 0.0f);

  pad.press(Button::a, false);
  r.drain();
  EXPECT_FALSE(r.states.back().isPressed(Button::a));

  EXPECT_TRUE(gamepad.rumble(1000, 2000, 100));
  ASSERT_FALSE(pad.rumbles().empty());
  EXPECT_EQ(pad.rumbles().back(), (std::pair<int, int>{1000, 2000}));

  r.events.clear();
  pad.detach();
  r.drain();
  // SDL lets go of what was held before it reports the pad gone.
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back(), "removed Test Pad");
  EXPECT_TRUE(monitor.connected().empty());
}

TEST(GamepadMonitor, PadsConnectedBeforeItStartsAreOpenWithoutAnEvent) {
  // No guide, back or stick buttons, no motors.
  VirtualGamepad pad("Plain Pad", {Button::a, Button::b, Button::start, Button::leftShoulder}, false);
  ASSERT_TRUE(pad.attached());
  Recorder r;
  GamepadMonitor monitor(r.post());
  monitor.setHandlers(r.handlers());
  ASSERT_EQ(monitor.connected().size(), 1u);
  Gamepad& gamepad = *monitor.connected().front();
  EXPECT_EQ(gamepad.name(), "Plain Pad");
  EXPECT_FALSE(gamepad.hasRumble());
  EXPECT_FALSE(gamepad.rumble(1, 1, 10));
  EXPECT_TRUE(gamepad.hasButton(Button::start));
  EXPECT_FALSE(gamepad.hasButton(Button::guide));
  EXPECT_FALSE(gamepad.hasButton(Button::back));
  EXPECT_FALSE(gamepad.hasButton(Button::leftStick));

  r.drain();  // the arrival SDL queued before the monitor existed is not reported twice
  for (const auto& e : r.events) EXPECT_NE(e.rfind("added", 0), 0u) << e;

  pad.press(Button::start);
  r.drain();
  ASSERT_FALSE(r.states.empty());
  EXPECT_TRUE(r.states.back().isPressed(Button::start));
  EXPECT_FALSE(r.states.back().isPressed(Button::a));
}

TEST(GamepadMonitor, WorkPostedForAMonitorThatIsGoneDoesNothing) {
  Recorder r;
  {
    GamepadMonitor monitor(r.post());
    monitor.setHandlers(r.handlers());
    VirtualGamepad pad("Late Pad");
    ASSERT_TRUE(pad.attached());
    GamepadMonitor::pumpEvents();
    ASSERT_FALSE(r.posted.empty());
  }
  r.drain();
  EXPECT_TRUE(r.events.empty());
}

}  // namespace
}  // namespace quarro::platform::gamepad
