// Everything a game controller reports at one moment: buttons held, triggers and sticks.
#pragma once

#include <cstdint>

#include "quarro/platform/gamepad/Button.hpp"

namespace quarro::platform::gamepad {

struct GamepadState {
  std::uint32_t pressed = 0;  // bit (1 << button) for each button held
  float leftTrigger = 0;      // 0 (released) to 1 (pulled fully)
  float rightTrigger = 0;
  float leftX = 0;  // -1 (left) to 1 (right)
  float leftY = 0;  // -1 (down) to 1 (up)
  float rightX = 0;
  float rightY = 0;

  bool isPressed(Button button) const noexcept { return (pressed >> static_cast<int>(button)) & 1u; }

  friend bool operator==(const GamepadState&, const GamepadState&) = default;
};

}  // namespace quarro::platform::gamepad
