// A controller read through SDL's game-controller mapping.
#include "quarro/platform/gamepad/Gamepad.hpp"

#include <algorithm>

#include <SDL.h>

#include "SdlButtons.hpp"

namespace quarro::platform::gamepad {
namespace {

// Turns SDL's raw readings into a GamepadState and passes the other queries straight to the SDL
// controller that the object owns. Sticks and triggers are divided by 32767 and clamped, since
// -32768 would otherwise land just below -1. Nothing is cached except the id and name, so state()
// reads whatever SDL last took in when its events were pumped.
float stick(Sint16 value) {
  return std::clamp(float(value) / 32767.0f, -1.0f, 1.0f);
}

float trigger(Sint16 value) {
  return std::clamp(float(value) / 32767.0f, 0.0f, 1.0f);
}

}  // namespace

// The name is copied into a string, with a null from SDL becoming empty.
Gamepad::Gamepad(_SDL_GameController* controller)
    : controller_(controller),
      id_(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller))),
      name_(SDL_GameControllerName(controller) != nullptr ? SDL_GameControllerName(controller) : "") {}

Gamepad::~Gamepad() {
  SDL_GameControllerClose(controller_);
}

bool Gamepad::hasButton(Button button) const {
  return SDL_GameControllerHasButton(controller_, sdlButton(button)) == SDL_TRUE;
}

bool Gamepad::hasRumble() const {
  return SDL_GameControllerHasRumble(controller_) == SDL_TRUE;
}

GamepadState Gamepad::state() const {
  GamepadState s;
  // Bit b stands for the Button of value b, which works because kSdlButtons keeps that order:
  // dpadLeft is 13 and sets 1 << 13.
  for (int b = 0; b < kButtonCount; ++b)
    if (SDL_GameControllerGetButton(controller_, kSdlButtons[b]) != 0) s.pressed |= 1u << b;
  s.leftTrigger = trigger(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  s.rightTrigger = trigger(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  // SDL's y grows downwards.
  s.leftX = stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX));
  // Negated after clamping, so the range stays -1 to 1: a raw 16384, half down, gives about -0.5.
  s.leftY = -stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY));
  s.rightX = stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX));
  s.rightY = -stick(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTY));
  return s;
}

bool Gamepad::rumble(std::uint16_t lowFrequency, std::uint16_t highFrequency, std::uint32_t durationMs) {
  return SDL_GameControllerRumble(controller_, lowFrequency, highFrequency, durationMs) == 0;
}

}  // namespace quarro::platform::gamepad
