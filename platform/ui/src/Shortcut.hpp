// A command's keyboard shortcut written as "Ctrl+Shift+N": its modifiers and its lower-case key character.
#pragma once

#include <string>

#include "quarro/platform/ui/Input.hpp"

namespace quarro::platform::ui {

struct Shortcut {
  Modifiers modifiers = Modifiers::none;
  char32_t key = 0;
  bool operator==(const Shortcut&) const = default;

  // "Ctrl", "Shift", "Alt" and "Cmd" (or "Super") name the modifiers; one character names the key.
  static Shortcut parse(const std::string& text);
};

}  // namespace quarro::platform::ui
