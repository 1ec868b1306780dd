// Controller arrival and state messages for the host.
#include "streaming/media/GamepadObserver.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace quarro::app {
namespace {

using platform::gamepad::Button;
using platform::gamepad::Gamepad;

// Which bit each element sets in the host's button mask; 0x0800 is never set.
struct ButtonBit {
  Button button;
  int bit;
};
constexpr ButtonBit kBits[] = {
    {Button::dpadUp, 0x0001},
    {Button::dpadDown, 0x0002},
    {Button::dpadLeft, 0x0004},
    {Button::dpadRight, 0x0008},
    {Button::start, 0x0010},
    {Button::back, 0x0020},
    {Button::leftStick, 0x0040},
    {Button::rightStick, 0x0080},
    {Button::leftShoulder, 0x0100},
    {Button::rightShoulder, 0x0200},
    {Button::guide, 0x0400},
    {Button::a, 0x1000},
    {Button::b, 0x2000},
    {Button::x, 0x4000},
    {Button::y, 0x8000},
};
// Announced for each controller whatever buttons it really has; hostState() is what keeps the bits
// of missing ones clear.
constexpr int kAllButtons = 0xFFFF;

// A trigger at 0.5 of 255 gives 127 and a stick at -0.5 of 32767 gives -16383. Nothing is clamped,
// so the result stays within full only while value is within -1 to 1.
int scaled(float value, int full) {
  return static_cast<int>(value * static_cast<float>(full));  // truncated towards zero
}

}  // namespace

GamepadObserver::GamepadObserver(std::weak_ptr<StreamInputSink> sink, MonitorFactory makeMonitor)
    : sink_(std::move(sink)), makeMonitor_(std::move(makeMonitor)) {}

GamepadObserver::~GamepadObserver() {
  stop();
}

int GamepadObserver::controllerType(const std::string& name) {
  std::string lower = name;
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold in a non-ASCII name.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool playStation = lower.find("dualsense") != std::string::npos ||
                           lower.find("dualshock") != std::string::npos ||
                           lower.find("ps") != std::string::npos;
  return playStation ? 2 : 1;
}

GamepadObserver::HostState GamepadObserver::hostState(const platform::gamepad::GamepadState& s,
                                                      std::uint32_t available, bool swapButtons) {
  HostState h;
  for (const auto& [button, bit] : kBits) {
    Button element = button;
    // Both tests look at button, not element, so the second cannot undo the first. With the swap
    // on, the 0x1000 entry reads Button::b, and its availability is checked for b as well.
    if (swapButtons && button == Button::a) element = Button::b;
    if (swapButtons && button == Button::b) element = Button::a;
    // Optional elements count only when the controller has them.
    if (s.isPressed(element) && (available >> static_cast<int>(element) & 1u)) h.buttons |= bit;
  }
  h.leftTrigger = scaled(s.leftTrigger, 255);
  h.rightTrigger = scaled(s.rightTrigger, 255);
  h.lx = scaled(s.leftX, 32767);
  h.ly = scaled(s.leftY, 32767);
  h.rx = scaled(s.rightX, 32767);
  h.ry = scaled(s.rightY, 32767);
  return h;
}

void GamepadObserver::start() {
  // A second start() while a monitor exists does nothing; after stop() a new monitor can be made.
  if (monitor_ || !makeMonitor_) return;
  monitor_ = makeMonitor_();
  if (!monitor_) return;
  // The handlers capture a bare this, so the monitor must not outlive the observer; the destructor
  // drops it through stop().
  monitor_->setHandlers({
      [this](Gamepad& pad) { attach(pad); },
      // A pad that goes away lets go of everything at the host rather than leaving it held.
      [this](Gamepad&) { emit(HostState{}); },
      [this](Gamepad& pad) { emitState(pad); },
  });
  for (Gamepad* pad : monitor_->connected()) attach(*pad);
}

void GamepadObserver::stop() {
  monitor_.reset();
}

void GamepadObserver::attach(Gamepad& pad) {
  // The arrival goes out before the first state, so the host knows the controller's type when its
  // buttons come in. The sink is held weakly, and once it is gone messages are dropped.
  if (auto sink = sink_.lock())
    sink->sendControllerArrival(0, controllerType(pad.name()), pad.hasRumble() ? 3 : 1, kAllButtons);
  emitState(pad);
}

// Bit b stands for the button whose enum value is b, the same numbering hostState() shifts by.
void GamepadObserver::emitState(const Gamepad& pad) {
  std::uint32_t available = 0;
  for (int b = 0; b < platform::gamepad::kButtonCount; ++b)
    if (pad.hasButton(static_cast<Button>(b))) available |= 1u << b;
  emit(hostState(pad.state(), available, swapButtons));
}

void GamepadObserver::emit(const HostState& h) {
  if (auto sink = sink_.lock())
    sink->sendController(0, 1, h.buttons, h.leftTrigger, h.rightTrigger, h.lx, h.ly, h.rx, h.ry);
}

}  // namespace quarro::app
