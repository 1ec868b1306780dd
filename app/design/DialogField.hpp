// The bordered text or password field of dialogs. Return runs nothing of its own.
#pragma once

#include <string>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct DialogField {
  std::string placeholder;
  platform::ui::Binding<std::string> text;
  bool secure = false;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
