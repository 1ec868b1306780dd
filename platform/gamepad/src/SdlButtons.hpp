// SDL's game-controller button for each of our buttons, in the order of Button.
#pragma once

#include <SDL.h>

#include "quarro/platform/gamepad/Button.hpp"

namespace quarro::platform::gamepad {

// Translates a Button into SDL's constant by using its value as an index. Code that walks all the
// buttons reads the table directly, so a change to Button needs the same change here and in
// kButtonCount.
inline constexpr SDL_GameControllerButton kSdlButtons[kButtonCount] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
};

// Does no range check: the value must be one of the named buttons.
inline SDL_GameControllerButton sdlButton(Button button) {
  return kSdlButtons[static_cast<int>(button)];
}

}  // namespace quarro::platform::gamepad
