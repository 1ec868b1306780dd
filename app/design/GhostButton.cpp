/*
 * Builds a button with a muted medium-weight label, its colour read from the environment's
 * palette.
 */
#include "design/GhostButton.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View GhostButton::body() const {
  // The closure holds its own copy, so it does not need this struct to stay alive.
  return EnvironmentReader([b = *this](const Environment& env) {
    auto button = Button(b.action, Text(b.title)
                                       .font(TypeScale::body(FontWeight::medium))
                                       .foregroundColor(palette(env).muted)
                                       .padding(EdgeInsets{9, 12, 9, 12}));
    return b.accessibilityValue ? button.accessibilityValue(*b.accessibilityValue) : button;
  });
}

}  // namespace quarro::app
