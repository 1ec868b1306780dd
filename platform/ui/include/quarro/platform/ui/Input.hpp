// Window-system input as the view layer sees it: mouse, wheel, keys, text and modifiers.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "quarro/platform/ui/Geometry.hpp"

namespace quarro::platform::ui {

enum class Modifiers : unsigned { none = 0, shift = 1, control = 2, option = 4, command = 8, capsLock = 16 };
constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return Modifiers(unsigned(a) | unsigned(b));
}
constexpr bool has(Modifiers set, Modifiers m) {
  return (unsigned(set) & unsigned(m)) != 0;
}

enum class MouseButton { left, right, middle, x1, x2 };

// Keys by name; `scancode` carries the physical key for those that need it (the stream view).
enum class Key {
  unknown,
  returnKey,
  escape,
  tab,
  backspace,
  deleteForward,
  left,
  right,
  up,
  down,
  home,
  end,
  pageUp,
  pageDown,
  space,
  character
};

struct MouseDown {
  Point location;
  MouseButton button = MouseButton::left;
  int clicks = 1;
  Modifiers modifiers{};
};
struct MouseUp {
  Point location;
  MouseButton button = MouseButton::left;
  Modifiers modifiers{};
};
struct MouseMove {
  Point location;
  Point relative;
  Modifiers modifiers{};
};
struct MouseWheel {
  Point location;
  double dx = 0;
  double dy = 0;
  bool precise = false;
};
struct MouseEnterWindow {};
struct MouseLeaveWindow {};
struct KeyDown {
  Key key = Key::unknown;
  char32_t character = 0;
  int scancode = 0;
  bool repeat = false;
  Modifiers modifiers{};
};
struct KeyUp {
  Key key = Key::unknown;
  char32_t character = 0;
  int scancode = 0;
  Modifiers modifiers{};
};
// The window became or stopped being the key window (views that hold keys release them).
struct WindowFocus {
  bool isKey = true;
};
struct TextInput {
  std::string text;
};

using InputEvent = std::variant<MouseDown, MouseUp, MouseMove, MouseWheel, MouseEnterWindow, MouseLeaveWindow,
                                KeyDown, KeyUp, TextInput, WindowFocus>;

}  // namespace quarro::platform::ui
