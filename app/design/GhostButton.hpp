// The quiet text button beside a dialog's accent button (Cancel, Not now).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct GhostButton {
  std::string title;
  std::function<void()> action;
  // What assistive tools read after the title.
  std::optional<std::string> accessibilityValue;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
