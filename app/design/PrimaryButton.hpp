// The filled block button of forms and empty states: a label with an optional symbol on a colour of the
// caller's choice; dimmed and inactive when disabled.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PrimaryButton {
  std::string title;
  std::optional<ui::Color> color;       // the accent when absent
  std::optional<ui::Color> foreground;  // the text on the accent when absent
  std::optional<std::string> systemImage;
  bool disabled = false;
  std::optional<std::string> help;
  bool fillsWidth = false;  // else one line, cut in the middle when too long
  std::function<void()> action;

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
