// The buttons of a game controller, named by their place on an Xbox-style pad.
#pragma once

namespace quarro::platform::gamepad {

enum class Button {
  a,
  b,
  x,
  y,
  back,   // the view or options button
  guide,  // the home button
  start,  // the menu button
  leftStick,
  rightStick,
  leftShoulder,
  rightShoulder,
  dpadUp,
  dpadDown,
  dpadLeft,
  dpadRight,
};

inline constexpr int kButtonCount = 15;

}  // namespace quarro::platform::gamepad
