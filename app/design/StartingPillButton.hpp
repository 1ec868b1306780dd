// The pill of a workspace or machine that is starting: a spinner and its title, which turns into a red
// "Cancel" button while the pointer is over it.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct StartingPillButton {
  std::string title;
  std::function<void()> onCancel;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
