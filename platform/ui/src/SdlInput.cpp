// Keys map by keycode to named keys (printable ones carry their character) and keep the scancode for the
// stream view; wheel deltas keep SDL's fractional values so touchpads scroll smoothly.
#include "SdlInput.hpp"

#include <cmath>

namespace quarro::platform::ui {

namespace {

// Turns one SDL event into the view layer's input, paired with the id of the window it is for.
// translateInput picks the case by event type, and the helpers before it map keys, buttons and
// modifiers; a value they do not know falls to a default instead of failing. Key events carry
// their own modifiers, while mouse moves and buttons take the modifier state SDL holds at the
// moment of translation. Nothing is kept between calls.
Key keyOf(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::returnKey;
    case SDLK_ESCAPE:
      return Key::escape;
    case SDLK_TAB:
      return Key::tab;
    case SDLK_BACKSPACE:
      return Key::backspace;
    case SDLK_DELETE:
      return Key::deleteForward;
    case SDLK_LEFT:
      return Key::left;
    case SDLK_RIGHT:
      return Key::right;
    case SDLK_UP:
      return Key::up;
    case SDLK_DOWN:
      return Key::down;
    case SDLK_HOME:
      return Key::home;
    case SDLK_END:
      return Key::end;
    case SDLK_PAGEUP:
      return Key::pageUp;
    case SDLK_PAGEDOWN:
      return Key::pageDown;
    case SDLK_SPACE:
      return Key::space;
    default:
      // SDL gives a key with an ASCII character that character's code, so 33 to 126 count as
      // characters: the A key is 97 and passes. Function keys lie far above the range and become
      // unknown.
      return k > 32 && k < 127 ? Key::character : Key::unknown;
  }
}

MouseButton buttonOf(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_RIGHT:
      return MouseButton::right;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::middle;
    case SDL_BUTTON_X1:
      return MouseButton::x1;
    case SDL_BUTTON_X2:
      return MouseButton::x2;
    // The left button has no case of its own: it lands here, as does any button number beyond X2.
    default:
      return MouseButton::left;
  }
}

template <class K>
K keyEvent(const SDL_KeyboardEvent& e) {
  K k;
  k.key = keyOf(e.keysym.sym);
  // The keycode ignores Shift, so Shift+A gives a lower-case 'a' with the shift modifier set.
  k.character = k.key == Key::character ? char32_t(e.keysym.sym) : 0;
  k.scancode = e.keysym.scancode;
  k.modifiers = modifiersOf(e.keysym.mod);
  return k;
}

}  // namespace

Modifiers modifiersOf(Uint16 mod) {
  Modifiers m = Modifiers::none;
  if (mod & KMOD_SHIFT) m = m | Modifiers::shift;
  if (mod & KMOD_CTRL) m = m | Modifiers::control;
  if (mod & KMOD_ALT) m = m | Modifiers::option;
  if (mod & KMOD_GUI) m = m | Modifiers::command;
  if (mod & KMOD_CAPS) m = m | Modifiers::capsLock;
  return m;
}

std::optional<WindowInput> translateInput(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_MOUSEMOTION:
      return WindowInput{ev.motion.windowID, MouseMove{{double(ev.motion.x), double(ev.motion.y)},
                                                       {double(ev.motion.xrel), double(ev.motion.yrel)},
                                                       modifiersOf(Uint16(SDL_GetModState()))}};
    case SDL_MOUSEBUTTONDOWN:
      return WindowInput{ev.button.windowID, MouseDown{{double(ev.button.x), double(ev.button.y)},
                                                       buttonOf(ev.button.button),
                                                       ev.button.clicks,
                                                       modifiersOf(Uint16(SDL_GetModState()))}};
    case SDL_MOUSEBUTTONUP:
      return WindowInput{ev.button.windowID, MouseUp{{double(ev.button.x), double(ev.button.y)},
                                                     buttonOf(ev.button.button),
                                                     modifiersOf(Uint16(SDL_GetModState()))}};
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      // The position is where the pointer is now, relative to the window with mouse focus, not a
      // value stored in the event.
      SDL_GetMouseState(&x, &y);
      double dy = ev.wheel.preciseY, dx = ev.wheel.preciseX;
      // A flipped wheel reports both axes with opposite signs; turning them back gives the views
      // one convention.
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      // The last field marks a fractional vertical step: a dy of 0.25 sets it, while -1 or 2 does
      // not. The 1e-6 absorbs rounding error.
      return WindowInput{ev.wheel.windowID,
                         MouseWheel{{double(x), double(y)}, dx, dy, std::abs(dy - std::round(dy)) > 1e-6}};
    }
    case SDL_KEYDOWN: {
      auto k = keyEvent<KeyDown>(ev.key);
      k.repeat = ev.key.repeat != 0;
      return WindowInput{ev.key.windowID, k};
    }
    case SDL_KEYUP:
      return WindowInput{ev.key.windowID, keyEvent<KeyUp>(ev.key)};
    case SDL_TEXTINPUT:
      // Control chords are commands, not text.
      if (SDL_GetModState() & (KMOD_CTRL | KMOD_GUI)) return std::nullopt;
      return WindowInput{ev.text.windowID, TextInput{ev.text.text}};
    default:
      return std::nullopt;
  }
}

}  // namespace quarro::platform::ui
