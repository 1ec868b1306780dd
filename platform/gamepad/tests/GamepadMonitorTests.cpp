// Game controllers through SDL's virtual joysticks: arrival, buttons, triggers and sticks (y turned up),
// optional buttons, rumble reaching the device, removal, and controllers already connected at start.
#include <gtest/gtest.h>

#include <deque>

#include <SDL.h>

#include "quarro/platform/gamepad/GamepadMonitor.hpp"

namespace quarro::platform::gamepad {
namespace {

// A virtual pad SDL treats as a game controller; `buttons` are SDL controller buttons, in mask order.
class VirtualPad {
 public:
  explicit VirtualPad(const char* name, std::uint32_t buttonMask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1,
                      bool rumble = true) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = static_cast<Uint16>(__builtin_popcount(buttonMask));
    desc.button_mask = buttonMask;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = name;
    desc.userdata = this;
    if (rumble) desc.Rumble = &VirtualPad::onRumble;
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    joystick_ = index_ >= 0 ? SDL_JoystickOpen(index_) : nullptr;
    // Virtual buttons are numbered in mask order.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
      if (buttonMask & (1u << b)) slots_[b] = used_++;
  }
  ~VirtualPad() { detach(); }

  bool ok() const { return joystick_ != nullptr; }
  void press(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, slots_[button], down ? 1 : 0);
  }
  void axis(SDL_GameControllerAxis axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
  void detach() {
    if (joystick_ == nullptr) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  std::vector<std::pair<int, int>> rumbles;

 private:
  static int onRumble(void* userdata, Uint16 low, Uint16 high) {
    static_cast<VirtualPad*>(userdata)->rumbles.push_back({low, high});
    return 0;
  }
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  int slots_[SDL_CONTROLLER_BUTTON_MAX] = {};
  int used_ = 0;
};

// Joysticks for the virtual pads; the monitor brings in the game-controller layer over them.
struct Sdl {
  Sdl() { SDL_InitSubSystem(SDL_INIT_JOYSTICK); }
  ~Sdl() { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }
};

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
  Sdl sdl;
  Recorder r;
  GamepadMonitor monitor(r.post());
  ASSERT_EQ(monitor.unavailableReason(), "");
  monitor.setHandlers(r.handlers());
  EXPECT_TRUE(monitor.connected().empty());

  VirtualPad pad("Test Pad");
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
  r.drain();
  ASSERT_EQ(r.events, (std::vector<std::string>{"added Test Pad"}));
  ASSERT_EQ(monitor.connected().size(), 1u);
  Gamepad& gamepad = *monitor.connected().front();
  EXPECT_TRUE(gamepad.hasRumble());
  EXPECT_TRUE(gamepad.hasButton(Button::guide));
  EXPECT_EQ(gamepad.state(), GamepadState{});

  pad.press(SDL_CONTROLLER_BUTTON_A, true);
  pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 16384);    // half down
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);  // fully left
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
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

  pad.press(SDL_CONTROLLER_BUTTON_A, false);
  r.drain();
  EXPECT_FALSE(r.states.back().isPressed(Button::a));

  EXPECT_TRUE(gamepad.rumble(1000, 2000, 100));
  ASSERT_FALSE(pad.rumbles.empty());
  EXPECT_EQ(pad.rumbles.back(), (std::pair<int, int>{1000, 2000}));

  r.events.clear();
  pad.detach();
  r.drain();
  // SDL lets go of what was held before it reports the pad gone.
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back(), "removed Test Pad");
  EXPECT_TRUE(monitor.connected().empty());
}

TEST(GamepadMonitor, PadsConnectedBeforeItStartsAreOpenWithoutAnEvent) {
  Sdl sdl;
  // No guide, back or stick buttons, no motors.
  const std::uint32_t mask = (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_B) |
                             (1u << SDL_CONTROLLER_BUTTON_START) | (1u << SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  VirtualPad pad("Plain Pad", mask, false);
  ASSERT_TRUE(pad.ok()) << SDL_GetError();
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

  pad.press(SDL_CONTROLLER_BUTTON_START, true);
  r.drain();
  ASSERT_FALSE(r.states.empty());
  EXPECT_TRUE(r.states.back().isPressed(Button::start));
}

TEST(GamepadMonitor, WorkPostedForAMonitorThatIsGoneDoesNothing) {
  Sdl sdl;
  Recorder r;
  {
    GamepadMonitor monitor(r.post());
    monitor.setHandlers(r.handlers());
    VirtualPad pad("Late Pad");
    ASSERT_TRUE(pad.ok());
    GamepadMonitor::pumpEvents();
    ASSERT_FALSE(r.posted.empty());
  }
  r.drain();
  EXPECT_TRUE(r.events.empty());
}

}  // namespace
}  // namespace quarro::platform::gamepad
