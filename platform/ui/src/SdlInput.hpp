// SDL events in the view layer's terms: the window they are for and the input they carry.
#pragma once

#include <SDL.h>

#include <optional>

#include "quarro/platform/ui/Input.hpp"

namespace quarro::platform::ui {

struct WindowInput {
  Uint32 windowId = 0;
  InputEvent event;
};

// Mouse, wheel, key and text events; nothing for the others (window events are the application's), nor for
// text typed with Ctrl or the command key held (those chords are commands).
std::optional<WindowInput> translateInput(const SDL_Event& event);
Modifiers modifiersOf(Uint16 sdlModifiers);

}  // namespace quarro::platform::ui
