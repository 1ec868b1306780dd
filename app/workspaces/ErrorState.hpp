// A message with one action button, in place of the workspace list when it could not be loaded.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct ErrorState {
  std::string message;
  std::string actionTitle;
  std::function<void()> action;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
