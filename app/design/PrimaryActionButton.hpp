// The accent button of dialogs; while busy it shows a spinner before its unchanged title and cannot be
// pressed.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PrimaryActionButton {
  std::string title;
  bool loading = false;
  bool disabled = false;
  std::function<void()> action;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
