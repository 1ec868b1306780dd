// Styles the app defines for the built-in controls: a function from what the control is showing to the view
// that draws it. Set with `.buttonStyle(...)` or `.toggleStyle(...)`; every control below takes it.
#pragma once

#include <functional>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/MenuItem.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

struct ButtonStyleConfiguration {
  View label;
  bool isPressed = false;
  bool isEnabled = true;
  ButtonRole role = ButtonRole::none;
};

struct ToggleStyleConfiguration {
  View label;
  Binding<bool> isOn;
  bool isEnabled = true;
};

// Environment keys of the styles; an empty style means the built-in look.
struct ButtonStyleKey {
  using Value = ButtonStyle;
  static Value defaultValue() { return {}; }
};
struct ToggleStyleKey {
  using Value = ToggleStyle;
  static Value defaultValue() { return {}; }
};

}  // namespace quarro::platform::ui
