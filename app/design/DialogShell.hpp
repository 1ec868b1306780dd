// The frame of every modal sheet: a title above the sheet's own content, at a fixed width, on the raised
// surface. The sheet places its own buttons in the content.
#pragma once

#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct DialogShell {
  std::string title;
  double width = 420;
  platform::ui::View content;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
