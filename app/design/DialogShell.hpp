// The frame of every modal sheet: a title above the sheet's own content, at a fixed width, on the raised
// surface. The sheet places its own buttons in the content; Escape runs `onCancel` when it is given.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct DialogShell {
  std::string title;
  double width = 420;
  platform::ui::View content;
  std::function<void()> onCancel;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
