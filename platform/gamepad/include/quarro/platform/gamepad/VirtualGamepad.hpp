// A game controller for tests: an SDL virtual joystick that SDL maps as a game controller, whose buttons
// and axes the test sets and whose rumble requests it records. Needs SDL's joystick subsystem (held while it
// exists).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarro/platform/gamepad/Button.hpp"

namespace quarro::platform::gamepad {

class VirtualGamepad {
 public:
  enum class Axis { leftX, leftY, rightX, rightY, leftTrigger, rightTrigger };

  // Attaches a pad of this name with the given buttons (all when empty), with motors when `rumble`.
  explicit VirtualGamepad(std::string name, std::vector<Button> buttons = {}, bool rumble = true);
  ~VirtualGamepad();
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;

  // False when SDL refused to attach it.
  bool attached() const;
  void press(Button button, bool down = true);
  // SDL's raw value: -32768 to 32767 (y grows downwards), triggers 0 to 32767.
  void set(Axis axis, std::int16_t value);
  // Unplugs it; SDL reports the removal at its next event pump.
  void detach();
  // Each (low, high) motor request SDL passed on.
  std::vector<std::pair<int, int>> rumbles() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quarro::platform::gamepad
