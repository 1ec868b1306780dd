// One connected game controller: its name, which optional buttons and haptics it has, its state right now,
// and rumble.
#pragma once

#include <cstdint>
#include <string>

#include "quarro/platform/gamepad/Button.hpp"
#include "quarro/platform/gamepad/GamepadState.hpp"

struct _SDL_GameController;

namespace quarro::platform::gamepad {

class Gamepad {
 public:
  // Takes over an opened SDL controller and closes it when destroyed.
  explicit Gamepad(_SDL_GameController* controller);
  ~Gamepad();
  Gamepad(const Gamepad&) = delete;
  Gamepad& operator=(const Gamepad&) = delete;

  // SDL's instance id: unique for the controller's whole connection.
  int id() const noexcept { return id_; }
  // The name SDL knows the controller by (vendor and model, e.g. "PS5 Controller"); may be empty.
  const std::string& name() const noexcept { return name_; }
  bool hasButton(Button button) const;
  bool hasRumble() const;
  // Sticks are read with SDL's y axis turned round, so that up is positive.
  GamepadState state() const;
  // Runs the two motors (0 to 65535) for `durationMs`; false when the controller cannot.
  bool rumble(std::uint16_t lowFrequency, std::uint16_t highFrequency, std::uint32_t durationMs);

 private:
  _SDL_GameController* controller_;
  int id_;
  std::string name_;
};

}  // namespace quarro::platform::gamepad
