// The quiet text button beside a dialog's accent button (Cancel, Not now).
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct GhostButton {
  std::string title;
  std::function<void()> action;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
