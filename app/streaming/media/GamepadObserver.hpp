// Captures game controllers for one stream attempt: announces each controller to the host and sends its
// whole state whenever any button, trigger or stick moves. Every controller is the host's controller 0.
#pragma once

#include <functional>
#include <memory>

#include "quarro/platform/gamepad/GamepadMonitor.hpp"

#include "streaming/media/StreamInputSink.hpp"

namespace quarro::app {

class GamepadObserver {
 public:
  using MonitorFactory = std::function<std::unique_ptr<platform::gamepad::GamepadMonitor>()>;

  // Without a factory the observer watches nothing.
  GamepadObserver(std::weak_ptr<StreamInputSink> sink, MonitorFactory makeMonitor);
  ~GamepadObserver();

  // A and B exchange their bits; set before start().
  bool swapButtons = false;

  // Begins watching and announces every controller connected now, in order.
  void start();
  void stop();

  // The host's controller type for a controller of this name: 2 for PlayStation pads, else 1.
  static int controllerType(const std::string& name);
  // The state as the host takes it: button bits, triggers 0 to 255, sticks -32767 to 32767 with y up.
  struct HostState {
    int buttons = 0;
    int leftTrigger = 0;
    int rightTrigger = 0;
    int lx = 0;
    int ly = 0;
    int rx = 0;
    int ry = 0;
    friend bool operator==(const HostState&, const HostState&) = default;
  };
  // `available` has bit (1 << button) for each button the controller has; others count as released.
  static HostState hostState(const platform::gamepad::GamepadState& state, std::uint32_t available,
                             bool swapButtons);

 private:
  void attach(platform::gamepad::Gamepad& pad);
  void emit(const HostState& state);
  void emitState(const platform::gamepad::Gamepad& pad);

  std::weak_ptr<StreamInputSink> sink_;
  MonitorFactory makeMonitor_;
  std::unique_ptr<platform::gamepad::GamepadMonitor> monitor_;
};

}  // namespace quarro::app
