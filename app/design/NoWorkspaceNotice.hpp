// The empty state of a page that has no workspace to show (machines, jobs, files): a symbol, a title and a
// detail, centred, with no controls.
#pragma once

#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct NoWorkspaceNotice {
  std::string title;
  std::string detail;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
